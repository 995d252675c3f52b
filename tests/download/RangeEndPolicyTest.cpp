// What a connection does when its answer stops reading, as a table.
#include <gtest/gtest.h>

#include "download/range_end_policy.h"

namespace {

using dl::range_end_facts;
using dl::range_end_step;

// A range connection on a kept connection whose range just completed.
range_end_facts RangeDone() {
  // Only these four fields are set; every other fact keeps its default, which the
  // single-connection rows below get whole from range_end_facts{}.
  range_end_facts f;
  f.ranges = true;
  f.range_done = true;
  // Any nonzero count works here: EndedShort overwrites it, and its got of 0 or 100 is what
  // separates retry_fresh from rest_on_same.
  f.range_received = 4096;
  f.reusable = true;
  return f;
}

// A range connection whose answer ended cleanly after `got` bytes, short of its range.
range_end_facts EndedShort(std::int64_t got) {
  range_end_facts f = RangeDone();
  f.range_done = false;
  // A short end is reported as both clean and failed. It is range_done = false that makes it a
  // short end rather than a done range.
  f.clean_end = true;
  f.failed = true;
  f.range_received = got;
  return f;
}

// Takes the facts by value, applies the one change and returns the copy, so each row starts from a
// fresh RangeDone or EndedShort.
template <typename Change>
range_end_facts With(range_end_facts f, Change change) {
  change(f);
  return f;
}

// For a done range, only a reusable, not cut short, not open-ended connection gives next_on_same;
// any one of those flips gives renew. For a short end, rest_on_same needs bytes and a reusable
// connection.
TEST(RangeEndPolicy, Table) {
  struct Case {
    const char* name;
    range_end_facts facts;
    range_end_step step;
  };
  const Case cases[] = {
      {"range done on a kept connection: next range on it", RangeDone(),
       range_end_step::next_on_same},
      {"range done, the answer said it closes",
       With(RangeDone(), [](auto& f) { f.reusable = false; }), range_end_step::renew},
      {"range done, its end taken over by another",
       With(RangeDone(), [](auto& f) { f.cut_short = true; }), range_end_step::renew},
      {"range done on the probe's open-ended answer",
       With(RangeDone(), [](auto& f) { f.open_ended = true; }), range_end_step::renew},
      {"ended short with bytes on a kept connection: the rest on it", EndedShort(100),
       range_end_step::rest_on_same},
      {"ended short without a byte: a fresh connection", EndedShort(0),
       range_end_step::retry_fresh},
      {"ended short, cannot carry another",
       With(EndedShort(100), [](auto& f) { f.reusable = false; }), range_end_step::retry_fresh},
      {"ended short while stopping: nothing more",
       With(EndedShort(100), [](auto& f) { f.stopped = true; }), range_end_step::wait_for_tick},
      {"a clean end with the range done is a done range",
       With(RangeDone(),
            [](auto& f) {
              // The same clean_end plus failed pair as EndedShort, yet with range_done still true
              // the expected step is wait_for_tick, not next_on_same or rest_on_same.
              f.clean_end = true;
              f.failed = true;
            }),
       range_end_step::wait_for_tick},
      {"a failed read: the tick renews it",
       With(RangeDone(),
            [](auto& f) {
              // Unlike EndedShort, clean_end stays false. So a reusable connection that had 4096
              // bytes still waits for the tick instead of reading the rest on it.
              f.range_done = false;
              f.failed = true;
            }),
       range_end_step::wait_for_tick},
      {"stopped with the range done", With(RangeDone(), [](auto& f) { f.stopped = true; }),
       range_end_step::wait_for_tick},
      {"single connection: its body ended",
       With(range_end_facts{},
            [](auto& f) {
              // Without ranges, clean ends, failures and stops all give end_single; only body_done
              // gives its own step.
              f.clean_end = true;
              f.failed = true;
            }),
       range_end_step::end_single},
      {"single connection failed", With(range_end_facts{}, [](auto& f) { f.failed = true; }),
       range_end_step::end_single},
      {"single connection stopped", With(range_end_facts{}, [](auto& f) { f.stopped = true; }),
       range_end_step::end_single},
      {"single connection read its whole body",
       With(range_end_facts{}, [](auto& f) { f.body_done = true; }), range_end_step::body_done},
  };
  // SCOPED_TRACE puts the row's name on any failing comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dl::judge_range_end(c.facts), c.step);
  }
}

}  // namespace
