// What a connection does when its answer stops reading, without I/O: ask on the same
// connection again, be renewed, wait for the tick, or end the run. The read handler gathers
// the facts once the read's bytes are written and carries out the step; the tick
// (tick_policy) judges whatever this leaves to it.
#pragma once

#include <cstdint>

namespace dl {

struct range_end_facts {
  bool ranges = false;              // the run fetches ranges (else one connection reads the body)
  bool clean_end = false;           // the answer ended cleanly (end of stream, no error)
  bool failed = false;              // the read failed, or ended (a clean end counts too)
  bool stopped = false;             // the run is being stopped or has ended
  bool range_done = false;          // every byte of the connection's range arrived
  bool body_done = false;           // without ranges: every byte of a body of known size arrived
  std::int64_t range_received = 0;  // bytes of the current range that arrived
  bool reusable = false;            // its last answer lets the connection carry another request
  // Another connection took over the end of its range: the answer runs on past it.
  bool cut_short = false;
  // The probe's open-ended first answer: it runs on past its range.
  bool open_ended = false;
};

enum class range_end_step {
  rest_on_same,   // ended short of its range: the rest is asked for on the same connection
  retry_fresh,    // ended short of its range: a fresh connection asks for the rest (a retry)
  end_single,     // the single connection of a run without ranges ended
  wait_for_tick,  // failed or stopped: the tick renews it (or the run has ended)
  body_done,      // without ranges, the whole body is here: the run is finished
  // The range is complete: the next range on the same connection (renewed when none is left).
  next_on_same,
  renew,  // the range is complete and the connection cannot carry another: renewed now
};

range_end_step judge_range_end(const range_end_facts& facts);

}  // namespace dl
