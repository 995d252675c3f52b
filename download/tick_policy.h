// The decisions of the downloader's tick, without I/O: which connection to leave at work,
// renew or give up, and whether the run goes on, is finished or has failed. The tick gathers
// the facts of each connection, asks `judge_connection` in list order, carries out the
// answers (a renewal may still find no range left and make the connection done), and then
// asks `judge_run` about the connections as they are afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "download/download_settings.h"

namespace dl {

using tick_time = std::chrono::steady_clock::time_point;

struct tick_limits {
  // A connection that has not opened, asked or read for longer than this is renewed.
  std::chrono::seconds timeout{11};
  // Bytes a connection must bring per `timeout` to count as working; a slower one is
  // renewed like an idle one, and a renewal after less than this is fruitless.
  std::int64_t floor_bytes = 0;
  // Fruitless renewals in a row after which a connection no longer keeps the run alive.
  int max_fruitless = 1;
  // A run without a single byte for longer than this has failed.
  std::chrono::seconds give_up{120};

  static tick_limits from(const download_settings& settings);
};

// What the tick knows of one connection.
struct connection_facts {
  bool done = false;           // given up or out of work: not looked at again
  bool reconnect_now = false;  // its range is complete and it waits for a new one
  // Its connection cannot go on (an answer that ended short of its range, a request that
  // failed on a kept connection): renewed at once, judged like a renewal after a stall.
  bool retry_now = false;
  bool final_status = false;  // its last open or request was answered 403, 404 or 405
  // Far below the other connections' pace (tail_policy): renewed now, which is no failure.
  bool behind_pace = false;
  tick_time last_request_time{};
  // The speed window: it began at `window_start`, when the connection had `window_bytes`.
  tick_time window_start{};
  std::int64_t window_bytes = 0;
  std::int64_t total_received = 0;
  std::int64_t renewal_bytes = 0;  // total_received at its last renewal
  int fruitless_renewals = 0;
};

enum class connection_action {
  skip,      // done already; nothing changes
  keep,      // at work: leave it (restarting its speed window when `restart_window`)
  give_up,   // close it and mark it done: the server refused its range for good
  renew,     // close it and open a fresh one for the rest of its range, or for a new range
  stop_run,  // the single connection of a run without ranges timed out: the run ends
};

struct connection_decision {
  connection_action action = connection_action::skip;
  // The window passed with the floor's worth of bytes: a new one starts now with the bytes
  // received so far.
  bool restart_window = false;
  // renew: the fruitless renewals in a row the fresh connection carries, and whether this
  // renewal reached the limit (its last error then names the run's failure).
  int fruitless_renewals = 0;
  bool out_of_tries = false;
};

connection_decision judge_connection(const connection_facts& facts, const tick_limits& limits,
                                     bool ranges_supported, tick_time now);

// A connection after the tick carried out its decision.
struct connection_after {
  bool done = false;
  int fruitless_renewals = 0;
  bool out_of_tries = false;  // a renewal at this tick reached the limit
  bool has_error = false;     // its last open or request failed
};

enum class run_outcome {
  go_on,     // arm the next tick
  finished,  // every connection is done: no work left
  failed,    // nothing works any more; the state stays for a resume
};

struct run_decision {
  run_outcome outcome = run_outcome::go_on;
  // failed: the first connection that ran out of tries at this tick with a failed open or
  // request; its error names the failure. -1: a plain time-out.
  int cause = -1;
};

// `last_byte_time`: when the run last received a byte (its start before the first one).
run_decision judge_run(std::span<const connection_after> connections, const tick_limits& limits,
                       tick_time last_byte_time, tick_time now);

}  // namespace dl
