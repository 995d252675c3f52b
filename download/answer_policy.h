// How the downloader judges what it is told, without I/O: the probe's answer (the file's
// size, whether ranges are served, whether connections are kept), a state record left by an
// earlier run (whether it may resume this one) and every range answer (whether its bytes are
// the ones asked for). The downloader carries the verdicts out.
#pragma once

#include <cstdint>
#include <optional>

#include "download/response_head.h"
#include "download/state_record.h"

namespace dl {

struct probe_verdict {
  // A partial answer that does not say where its bytes lie: from 0, out of a known total.
  bool refused = false;
  std::int64_t size = -1;   // -1: unknown
  bool ranges = false;      // the file is fetched in ranges over several connections
  bool keep_alive = false;  // a connection carries one range request after another
  // What tells this version of the file from another: the strong ETag, else the
  // Last-Modified date; empty when the answer names neither.
  std::string validator;
};

// `head`: the answer to the probe's "Range: bytes=0-". A partial answer gives the size in
// its Content-Range, a whole one in its Content-Length (or not at all); a 416 answer with
// "bytes */0" is an empty file. Without a size there are no ranges; keep-alive only when
// the answer says exactly "keep-alive".
probe_verdict judge_probe(const response_head& head, bool single_connection);

// The end of the last piece a record claims; 0 when it claims none.
std::int64_t claimed_end(const state_record& record);

// The answer's validator of the kind of `validator` (an ETag is quoted, a date is not)
// names another version of the file. An answer that names none of that kind tells nothing.
bool other_version(const response_head& head, const std::string& validator);

// What the probe told of the file, for judging a record left by an earlier run.
struct probed_file {
  std::string address;     // as given (escaped, before redirects), as records hold it
  std::int64_t size = -1;  // -1: the probe told none
  std::string validator;   // empty: the probe named none
};

// A record resumes this download when its pieces fit a 32-bit piece size, it is the
// record of this address and of a file of the probed size and version (a record without a
// validator, written before validators were kept, is not judged by it), and every piece it
// claims lies inside the data file that is there now (`data_length`, -1 when there is none).
bool judge_resume(const state_record& record, const probed_file& probed, std::int64_t data_length);

enum class range_answer {
  usable,      // 206 for the asked start, of a file of the known size and version
  refused,     // not a partial answer for that start: its bytes would land at the wrong place
  other_file,  // an answer of a file of another size or version: it changed on the server
};

// `validator`: the probe's (empty: none).
range_answer judge_range_answer(const response_head& head, std::int64_t from,
                                std::int64_t file_size, const std::string& validator);

}  // namespace dl
