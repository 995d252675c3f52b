// The sources of one download: the primary address and its mirrors, each an address of the
// same file. No I/O: the engine tells what happened to each source (an answer judged by
// answer_policy, a failed connection, the bytes it brought) and asks which source a
// connection uses next and how the run fails once no source is left.
//
// - A mirror is refused at the outset when it does not parse, repeats an earlier address,
//   or would downgrade the primary's HTTPS to plain HTTP (as a redirect that does so is).
// - A source that disagrees with the file the run fetches (another size or version) at its
//   first answer is dropped; one that failed (name, connection, TLS, an error status, a
//   stall, an answer that names another version later) is dropped too, as long as another
//   source is left. The last usable source is never dropped: the engine treats its failures
//   as those of a run with one address.
// - A connection goes to the usable source that promises it the most: one nobody has tried
//   and no connection uses comes first (so every source is measured); otherwise the one with
//   the highest measured rate per connection it would then carry. A faster source thus
//   carries more connections, and so more ranges.
// - When the run fails, the failure named is the primary's, if it failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <boost/system/error_code.hpp>

#include "download/answer_policy.h"

namespace dl {

enum class source_fate {
  untried,  // no answer from it yet
  used,     // it answered with bytes of the file
  dropped,  // refused, disagreeing or failed: not used again in this run
};

struct source_entry {
  std::string address;  // escaped, as the requests use it
  std::string name;     // for the log: scheme, host, port and path; never user information
  source_fate fate = source_fate::untried;
  boost::system::error_code failure;  // why it was dropped, when an error says it
  std::string why;                    // why it was dropped, in words for the log
  std::int64_t bytes = 0;             // received from it in this run
  std::int64_t tick_bytes = 0;        // since the last tick
  double rate = 0;                    // smoothed bytes per second
};

// What the engine does after a source's answer.
enum class source_step {
  use,           // the answer is usable
  drop_source,   // the source is dropped; the connection goes on from another source
  file_changed,  // the last usable source names another file: the run ends as changed
  as_before,     // the last usable source failed: handled as for a single address
};

// The address without user information, query or fragment. An address that does not parse
// is named by a fixed text: it may still hold a password where the parser gave up.
std::string source_name(const std::string& address);

// `primary` over HTTPS and `mirror` not.
bool downgrades(const std::string& primary, const std::string& mirror);

class source_set {
 public:
  source_set() = default;
  // Index 0 is the primary; mirrors follow in their order, refused ones dropped already.
  source_set(const std::string& primary, const std::vector<std::string>& mirrors);

  std::size_t size() const { return m_sources.size(); }
  const source_entry& operator[](std::size_t i) const { return m_sources[i]; }
  bool usable(std::size_t i) const { return m_sources[i].fate != source_fate::dropped; }
  // Another source than `i` is usable.
  bool has_alternative(std::size_t i) const;

  // Drops `i` (unless dropped already); true when it was dropped now.
  bool drop(std::size_t i, const boost::system::error_code& failure, std::string why);
  // The judged answer of source `i`: marks it used, or drops it when that leaves a source.
  source_step on_answer(std::size_t i, range_answer answer);
  // A failed connection or stall of source `i`.
  source_step on_failure(std::size_t i, const boost::system::error_code& failure, std::string why);

  // `connections[i]`: the connections source i carries now (one entry per source).
  std::size_t choose(std::span<const int> connections) const;

  void add_bytes(std::size_t i, std::int64_t bytes);
  // Once per tick, `seconds` after the previous one: the rates follow the bytes brought.
  void tick(double seconds);

  // The error a run that ended with `last` reports: the primary's failure when it failed.
  boost::system::error_code run_failure(const boost::system::error_code& last) const;

 private:
  std::vector<source_entry> m_sources;
};

}  // namespace dl
