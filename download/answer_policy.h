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
};

// `head`: the answer to the probe's "Range: bytes=0-". A partial answer gives the size in
// its Content-Range, a whole one in its Content-Length (or not at all). Without a size there
// are no ranges; keep-alive only when the answer says exactly "keep-alive".
probe_verdict judge_probe(const response_head& head, bool single_connection);

// The end of the last piece a record claims; 0 when it claims none.
std::int64_t claimed_end(const state_record& record);

// A record resumes this download when its pieces fit a 32-bit piece size, it describes a
// file of the announced size (-1: the probe told none) and every piece it claims lies inside
// the data file that is there now (`data_length`, -1 when there is none).
bool judge_resume(const state_record& record, std::int64_t announced_size,
                  std::int64_t data_length);

enum class range_answer {
  usable,      // 206 for the asked start, of a file of the known size
  refused,     // not a partial answer for that start: its bytes would land at the wrong place
  other_file,  // a partial answer of a file of another size: the file changed on the server
};

range_answer judge_range_answer(const response_head& head, std::int64_t from,
                                std::int64_t file_size);

}  // namespace dl
