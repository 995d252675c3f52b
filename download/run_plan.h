// The plan of a run, without I/O: once the probe has answered and the state record is read,
// `plan_run` says how the run starts (nothing to fetch, or a download), with how many
// connections and pieces of what size, and what becomes of the probe's open answer.
#pragma once

#include <cstdint>

namespace dl {

// What the run knows when it plans.
struct run_facts {
  std::int64_t size = -1;  // of the file; -1: unknown (an answer without a length)
  bool ranges = false;     // the probe's answer serves ranges
  // An earlier run put the complete file in place and was cut off before it cleaned up.
  bool in_place = false;
  bool complete = false;  // the downloaded map covers every byte (a known, positive size)
  // The first byte nobody fetched yet (a resume starts past 0); -1: none is missing.
  std::int64_t first_missing = 0;
  int connection_count = -1;  // as asked; -1: the engine's default
  int piece_size = -1;        // as asked or recorded; 0 or less: chosen from the size
};

enum class run_start {
  in_place,  // the file is in its final place already: nothing to do
  empty,     // a file of 0 bytes: only the empty data file is made
  complete,  // every byte is in the data file already
  fetch,     // the data file is opened and connections go to work
};

// The probe's connection, whose answer has begun with byte 0.
enum class probe_use {
  read_on,  // its answer carries the first range (or, without ranges, the whole body)
  reopen,   // a resume: byte 0 is here; the connection asks afresh for the first missing range
  idle,     // nothing is missing: it takes no range
};

struct run_plan {
  run_start start = run_start::fetch;
  int connection_count = 1;  // at least 1
  int piece_size = -1;       // -1 while the size is unknown
  probe_use probe = probe_use::read_on;
};

// The engine's connection count when none is asked for.
inline constexpr int default_connection_count = 5;

run_plan plan_run(const run_facts& facts);

}  // namespace dl
