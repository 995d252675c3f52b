// The decisions that keep a slow connection from holding the end of a run, without I/O:
// which range a connection that found no free bytes takes over (work stealing), and which
// connections run so far below the others that a fresh connection is worth trying.
//
// Stealing: the victim is the connection whose rest would take longest at its own rate;
// the thief takes the second half of that rest and the victim's range ends where the
// thief's begins, so no byte is asked for twice (what the victim's answer already carries
// past its new end is dropped with its connection). A range that is slow whoever asks for
// it shrinks by half with every theft. A victim far below the thief's own pace is renewed as
// well: its answer stays slow to its end, while a fresh connection for what it keeps may
// well be fast. Such a victim keeps all but the minimum, which the thief takes from its
// end: where the slowness goes with whoever asks for the file's last bytes, the thief is
// held up by no more than the minimum, and the fresh connection runs for the rest.
//
// A victim's rate counts once its request has run the measuring time, or, against a thief,
// once its answer has come for as long as the thief's whole finished request took (and at
// least the comparing time): the thief's rate shows what a request achieves in that time,
// so the victim's bytes over the time since its first byte judge it on equal footing, a
// fresh connection's opening not counted against it. So the first thefts, which come
// together as the connections' last free ranges end, renew a victim that is slow from its
// first byte at once rather than at the tick's judgement.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace dl {

// One connection as the tail decisions see it.
struct range_progress {
  bool active = false;    // it is fetching a range, and its answer has begun
  std::int64_t next = 0;  // the next byte it has to receive
  std::int64_t end = -1;  // the last byte of its range (inclusive)
  // Bytes per second over its current request; negative while too young to tell.
  double rate = -1;
  // The connection's own earlier pace: its last finished request's rate, or the rate it had
  // when it was last renewed for its pace; negative when unknown.
  double own_pace = -1;
  // Bytes received for the current request, and how long its answer has been coming (since
  // its first byte): judged against a thief's finished request before the measuring time.
  std::int64_t received = 0;
  std::chrono::steady_clock::duration answering{};
  // It was renewed for its pace once already on this range: a fresh connection was as slow,
  // so the slowness goes with the range (a server slow for whoever asks for it), and another
  // renewal would only start the wait for an answer again.
  bool pace_renewed_on_range = false;

  std::int64_t rest() const { return end - next + 1; }
};

struct pace_limits {
  // A connection's rate counts once its request has run this long.
  std::chrono::milliseconds measure_after{500};
  // Against a thief's finished request, an answer counts once it has come for this long.
  std::chrono::milliseconds compare_after{100};
  // Far below: under the median of the other measured connections (or the thief's rate)
  // divided by this.
  double factor = 8;
};

// A request a connection finished: its rate (negative when unknown) and how long it took.
struct finished_request {
  double rate = -1;
  std::chrono::steady_clock::duration took{};
};

struct steal_plan {
  int victim = -1;        // -1: nothing worth taking
  std::int64_t from = 0;  // the thief asks for [from, to]; the victim's range ends at from - 1
  std::int64_t to = -1;
  bool renew_victim = false;  // the victim is far below the thief's pace
};

// `thief`: the index of the connection that asks (never its own victim); `thief_request`: the
// request it finished last. A rest is split only when both parts hold at least `min_bytes`.
steal_plan plan_steal(std::span<const range_progress> connections, int thief,
                      const finished_request& thief_request, std::int64_t min_bytes,
                      const pace_limits& limits);

// For each connection: true when it is far below the others' pace (the median of at least
// two others: the measured rate of one at work, the own pace of one out of work) or its own
// earlier pace, and should get a fresh connection
// for the rest of its range. Its own pace catches a tail where every connection holds a slow
// answer; a connection renewed for its pace takes the rate it had as its own pace, so a
// network that slows down for all renews each connection once, not at every tick.
std::vector<bool> judge_pace(std::span<const range_progress> connections,
                             const pace_limits& limits);

// A request's rate: `bytes` over `elapsed`, negative while `elapsed` is below the limits'
// measuring time.
double request_rate(std::int64_t bytes, std::chrono::steady_clock::duration elapsed,
                    const pace_limits& limits);

}  // namespace dl
