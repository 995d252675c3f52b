/*
 * Keeps one entry per source, with the primary at index 0, and turns the engine's reports into
 * fates and steps. The constructor refuses bad mirrors at the outset. on_answer and on_failure
 * drop a source only while has_alternative finds another usable one. choose reads the fates, and
 * the rates that add_bytes and tick keep.
 */
#include "download/source_set.h"

#include <algorithm>
#include <utility>

#include "download/parsed_url.h"

namespace dl {

std::string source_name(const std::string& address) {
  boost::system::error_code ec;
  const parsed_url url = parsed_url::parse(address, ec);
  if (ec) {
    return "an address that does not parse";
  }
  // Only scheme, host with port, and path are asked for, so user information, query and fragment
  // stay out of the log name.
  return url.to_string(parsed_url::protocol_component | parsed_url::host_header_mask |
                       parsed_url::path_component);
}

bool downgrades(const std::string& primary, const std::string& mirror) {
  boost::system::error_code ec;
  const parsed_url from = parsed_url::parse(primary, ec);
  if (ec) {
    return false;
  }
  const parsed_url to = parsed_url::parse(mirror, ec);
  // A mirror that does not parse counts as no downgrade here; the constructor has already refused
  // it through its own parse check.
  return !ec && from.protocol() == "https" && to.protocol() != "https";
}

source_set::source_set(const std::string& primary, const std::vector<std::string>& mirrors) {
  source_entry first;
  first.address = primary;
  first.name = source_name(primary);
  m_sources.push_back(std::move(first));
  for (const std::string& mirror : mirrors) {
    source_entry entry;
    entry.address = mirror;
    entry.name = source_name(mirror);
    boost::system::error_code ec;
    const parsed_url url = parsed_url::parse(mirror, ec);
    // The checks run in order and the first match sets the reason; a non-empty why is what marks
    // the entry dropped below.
    if (ec || (url.protocol() != "http" && url.protocol() != "https")) {
      entry.why = "refused: not an HTTP or HTTPS address";
    } else if (downgrades(primary, mirror)) {
      entry.why = "refused: it would downgrade HTTPS to HTTP";
    } else if (std::any_of(m_sources.begin(), m_sources.end(),
                           [&](const source_entry& s) { return s.address == mirror; })) {
      entry.why = "refused: the same address again";
    }
    if (!entry.why.empty()) {
      entry.fate = source_fate::dropped;
    }
    m_sources.push_back(std::move(entry));
  }
}

bool source_set::has_alternative(std::size_t i) const {
  for (std::size_t j = 0; j < m_sources.size(); ++j) {
    if (j != i && usable(j)) {
      return true;
    }
  }
  return false;
}

bool source_set::drop(std::size_t i, const boost::system::error_code& failure, std::string why) {
  source_entry& source = m_sources[i];
  if (source.fate == source_fate::dropped) {
    return false;
  }
  source.fate = source_fate::dropped;
  source.failure = failure;
  source.why = std::move(why);
  return true;
}

source_step source_set::on_answer(std::size_t i, range_answer answer) {
  source_entry& source = m_sources[i];
  switch (answer) {
    case range_answer::usable:
      if (source.fate == source_fate::untried) {
        source.fate = source_fate::used;
      }
      return source_step::use;
    case range_answer::other_file:
      if (!has_alternative(i)) {
        return source_step::file_changed;
      }
      // The wording depends on whether the source had answered before: an untried source disagreed
      // from its first answer.
      drop(i, {},
           source.fate == source_fate::untried ? "it serves another size or version of the file"
                                               : "the file changed on it");
      return source_step::drop_source;
    case range_answer::refused:
      break;
  }
  // A refused range is handled like a failed connection with no error code, so the same rule about
  // the last source applies.
  return on_failure(i, {}, "its answer did not hold the range asked for");
}

source_step source_set::on_failure(std::size_t i, const boost::system::error_code& failure,
                                   std::string why) {
  if (!usable(i)) {
    return source_step::drop_source;  // dropped already: the connection moves on
  }
  if (!has_alternative(i)) {
    return source_step::as_before;
  }
  drop(i, failure, std::move(why));
  return source_step::drop_source;
}

std::size_t source_set::choose(std::span<const int> connections) const {
  std::size_t best = 0;
  bool found = false;
  bool best_fresh = false;
  double best_share = 0;
  int best_load = 0;
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    if (!usable(i)) {
      continue;
    }
    const int load = i < connections.size() ? connections[i] : 0;
    const bool fresh = m_sources[i].fate == source_fate::untried && load == 0;
    // Example: rate 1000 with 1 connection gives 500 if one more joins, so an idle source measured
    // at 600 wins.
    const double share = m_sources[i].rate / (load + 1);
    bool better = !found;
    if (found && fresh != best_fresh) {
      better = fresh;
    } else if (found && share != best_share) {
      better = share > best_share;
    } else if (found) {
      better = load < best_load;
    }
    if (better) {
      best = i;
      found = true;
      best_fresh = fresh;
      best_share = share;
      best_load = load;
    }
  }
  return best;
}

void source_set::add_bytes(std::size_t i, std::int64_t bytes) {
  m_sources[i].bytes += bytes;
  m_sources[i].tick_bytes += bytes;
}

void source_set::tick(double seconds) {
  if (seconds <= 0) {
    return;
  }
  for (source_entry& source : m_sources) {
    const double now = static_cast<double>(source.tick_bytes) / seconds;
    // A rate of 0 takes the new measurement whole; otherwise old and new are averaged, e.g. 400
    // and 800 give 600.
    source.rate = source.rate == 0 ? now : (source.rate + now) / 2;
    source.tick_bytes = 0;
  }
}

boost::system::error_code source_set::run_failure(const boost::system::error_code& last) const {
  // Only a primary dropped with an error code counts; one dropped with words alone, such as a
  // disagreeing answer, leaves `last`.
  if (!m_sources.empty() && m_sources[0].fate == source_fate::dropped && m_sources[0].failure) {
    return m_sources[0].failure;
  }
  return last;
}

}  // namespace dl
