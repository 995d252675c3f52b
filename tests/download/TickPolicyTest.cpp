// The tick's decisions as tables: facts and a time in, a decision out.
#include <gtest/gtest.h>

#include <vector>

#include "download/tick_policy.h"

namespace {

using dl::connection_action;
using dl::connection_after;
using dl::connection_facts;
using dl::run_outcome;
using dl::tick_limits;
using dl::tick_time;
using std::chrono::seconds;

// The engine's own defaults: a 20 s timeout, 1 KiB/s, 5 fruitless renewals, 120 s silence.
tick_limits Limits() {
  // Only the timeout is set and the rest are the settings' defaults, so the floor is the window's
  // worth at the default rate: 20 s × 1024 B/s = 20480 bytes, the value LimitsFromSettings checks.
  dl::download_settings settings;
  settings.timeout_seconds = 20;
  return tick_limits::from(settings);
}

// One hour past the clock's zero, so every kNow - age in these tests, at most 30 s back, stays
// after tick_time{}.
const tick_time kNow = tick_time{} + std::chrono::hours(1);

// A connection at work, fresh at kNow - age, that has brought `bytes` in its window.
connection_facts AtWork(seconds age, std::int64_t bytes) {
  connection_facts f;
  f.last_request_time = kNow - age;
  f.window_start = kNow - age;
  // window_bytes and renewal_bytes both mark 100000, so `bytes` is what arrived both in the
  // current window and since the last renewal.
  f.total_received = 100000 + bytes;
  f.window_bytes = 100000;
  f.renewal_bytes = 100000;
  return f;
}

TEST(TickPolicy, LimitsFromSettings) {
  const tick_limits limits = Limits();
  EXPECT_EQ(limits.timeout, seconds(20));
  EXPECT_EQ(limits.floor_bytes, 20 * 1024);
  EXPECT_EQ(limits.max_fruitless, 5);
  EXPECT_EQ(limits.give_up, seconds(120));
  // Out-of-range settings are clamped: a negative rate gives a floor of 0, and zero allowed
  // renewals still gives one try.
  dl::download_settings odd;
  odd.min_bytes_per_second = -3;
  odd.max_fruitless_renewals = 0;
  EXPECT_EQ(tick_limits::from(odd).floor_bytes, 0);
  EXPECT_EQ(tick_limits::from(odd).max_fruitless, 1);
}

TEST(TickPolicy, ConnectionTable) {
  // Equal to Limits().floor_bytes, so rows can sit exactly on the floor or one byte under it.
  const std::int64_t kFloor = 20 * 1024;
  struct Case {
    const char* name;
    connection_facts facts;
    bool ranges;
    connection_action action;
    bool restart_window;
    int fruitless;  // of the decision
    bool out_of_tries;
  };
  // Takes the facts by value, so each row changes its own copy of an AtWork result.
  const auto with = [](connection_facts f, auto change) {
    change(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"done stays done", with(AtWork(seconds(100), 0), [](auto& f) { f.done = true; }), true,
       connection_action::skip, false, 0, false},
      {"young and quiet", AtWork(seconds(5), 0), true, connection_action::keep, false, 0, false},
      {"idle exactly the timeout is kept",
       with(AtWork(seconds(20), kFloor), [](auto& f) { f.window_start = kNow - seconds(5); }), true,
       connection_action::keep, false, 0, false},
      {"idle past the timeout",
       with(AtWork(seconds(21), kFloor), [](auto& f) { f.window_start = kNow - seconds(5); }), true,
       connection_action::renew, false, 0, false},
      {"window over with the floor's worth: a new window",
       with(AtWork(seconds(20), kFloor), [](auto& f) { f.last_request_time = kNow; }), true,
       connection_action::keep, true, 0, false},
      {"window over one byte short: a trickle is renewed",
       with(AtWork(seconds(20), kFloor - 1), [](auto& f) { f.last_request_time = kNow; }), true,
       connection_action::renew, false, 1, false},
      {"range complete: renewed at once, not fruitless",
       with(AtWork(seconds(1), 0),
            [](auto& f) {
              // Four fruitless renewals were already counted, yet a completed range renews with
              // the count back at 0.
              f.reconnect_now = true;
              f.fruitless_renewals = 4;
            }),
       true, connection_action::renew, false, 0, false},
      {"far below the others' pace: renewed at once, not fruitless",
       with(AtWork(seconds(1), 10),
            [](auto& f) {
              // Being behind the others' pace also renews at once and resets the count from 2 to
              // 0, even with only 10 bytes in the window.
              f.behind_pace = true;
              f.fruitless_renewals = 2;
            }),
       true, connection_action::renew, false, 0, false},
      {"cannot go on: renewed at once, fruitless without the floor's worth",
       with(AtWork(seconds(1), kFloor - 1),
            [](auto& f) {
              // With kFloor - 1 bytes the retry counts as fruitless: 4 + 1 = 5 reaches
              // max_fruitless, so out_of_tries is set.
              f.retry_now = true;
              f.fruitless_renewals = 4;
            }),
       true, connection_action::renew, false, 5, true},
      {"cannot go on after real progress: the count starts over",
       with(AtWork(seconds(1), kFloor),
            [](auto& f) {
              // With exactly kFloor bytes the same retry counts as progress and the count drops
              // from 4 to 0.
              f.retry_now = true;
              f.fruitless_renewals = 4;
            }),
       true, connection_action::renew, false, 0, false},
      {"stalled after real progress: the count starts over",
       with(AtWork(seconds(30), 0),
            [&](auto& f) {
              // The window holds no bytes, but kFloor arrived since the last renewal; 30 s of
              // silence still renews, and the count resets from 3 to 0.
              f.renewal_bytes = f.total_received - kFloor;
              f.fruitless_renewals = 3;
            }),
       true, connection_action::renew, false, 0, false},
      {"fourth fruitless renewal",
       with(AtWork(seconds(30), 0), [](auto& f) { f.fruitless_renewals = 3; }), true,
       connection_action::renew, false, 4, false},
      {"fifth fruitless renewal is the last try",
       with(AtWork(seconds(30), 0), [](auto& f) { f.fruitless_renewals = 4; }), true,
       connection_action::renew, false, 5, true},
      {"403/404/405 is given up",
       with(AtWork(seconds(30), 0), [](auto& f) { f.final_status = true; }), true,
       connection_action::give_up, false, 0, false},
      {"a final status waits for the timeout",
       with(AtWork(seconds(3), 0), [](auto& f) { f.final_status = true; }), true,
       connection_action::keep, false, 0, false},
      {"the single connection timed out", AtWork(seconds(30), 0), false,
       connection_action::stop_run, false, 0, false},
      {"the single connection finished its window",
       with(AtWork(seconds(20), kFloor), [](auto& f) { f.last_request_time = kNow; }), false,
       connection_action::keep, true, 0, false},
  };
  // Each row is judged alone against fresh limits at the same kNow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = dl::judge_connection(c.facts, Limits(), c.ranges, kNow);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(d.restart_window, c.restart_window);
    // The renewal count and out_of_tries are compared only for renew rows; other actions leave
    // them unchecked.
    if (c.action == connection_action::renew) {
      EXPECT_EQ(d.fruitless_renewals, c.fruitless);
      EXPECT_EQ(d.out_of_tries, c.out_of_tries);
    }
  }
}

// Five stalls in a row, each a timeout apart: the fifth renewal runs out of tries, and the
// run has failed once no other connection keeps it alive.
TEST(TickPolicy, RenewalsInARowEndTheRun) {
  const tick_limits limits = Limits();
  // Age 0 puts the last request and the window start at kNow, with no bytes since.
  connection_facts f = AtWork(seconds(0), 0);
  tick_time now = kNow;
  std::vector<dl::run_outcome> outcomes;
  for (int round = 1; round <= 5; ++round) {
    // 21 s is one second past the 20 s timeout, the same idleness that the "idle past the timeout"
    // row renews.
    now += seconds(21);
    const auto d = dl::judge_connection(f, limits, true, now);
    ASSERT_EQ(d.action, connection_action::renew);
    EXPECT_EQ(d.fruitless_renewals, round);
    // The decision's count is fed back, so the rounds count 1, 2, 3, 4, 5.
    f.fruitless_renewals = d.fruitless_renewals;
    // Restarting both clocks at `now` leaves the next round exactly 21 s idle again.
    f.last_request_time = f.window_start = now;
    // A single connection, not done, carrying this round's count and out_of_tries; no other
    // connection can keep the run alive.
    const connection_after after[] = {{false, d.fruitless_renewals, d.out_of_tries, true}};
    // The silence limit is kept apart from this count: the last byte is "now".
    outcomes.push_back(dl::judge_run(after, limits, now, now).outcome);
  }
  // Only round 5 sets out_of_tries, so only the last outcome is failed.
  EXPECT_EQ(outcomes,
            (std::vector<run_outcome>{run_outcome::go_on, run_outcome::go_on, run_outcome::go_on,
                                      run_outcome::go_on, run_outcome::failed}));
}

TEST(TickPolicy, RunTable) {
  struct Case {
    const char* name;
    std::vector<connection_after> connections;
    seconds silence;
    run_outcome outcome;
    // Index into `connections` of the connection named as the failure, or -1 when none is named.
    int cause;
  };
  // In the error row, cause is 2, not 0: entry 0 is out of tries but has its last field false. In
  // the last row the run fails on silence, and the cause is still the done entry 0.
  const std::vector<Case> cases = {
      {"one at work",
       {{true, 0, false, false}, {false, 2, false, false}},
       seconds(10),
       run_outcome::go_on,
       -1},
      {"every connection done",
       {{true, 5, true, true}, {true, 0, false, false}},
       seconds(500),
       run_outcome::finished,
       -1},
      {"no connections", {}, seconds(0), run_outcome::finished, -1},
      {"all at work out of tries, first cause with an error",
       {{false, 5, true, false},
        {true, 0, false, false},
        {false, 6, true, true},
        {false, 5, true, true}},
       seconds(0),
       run_outcome::failed,
       2},
      {"out of tries without errors: a time-out",
       {{false, 5, true, false}},
       seconds(0),
       run_outcome::failed,
       -1},
      {"out of tries earlier, no cause now",
       {{false, 7, false, true}},
       seconds(0),
       run_outcome::failed,
       -1},
      {"one hopeful connection keeps it going",
       {{false, 5, true, true}, {false, 4, false, false}},
       seconds(0),
       run_outcome::go_on,
       -1},
      {"silence of exactly the limit",
       {{false, 0, false, false}},
       seconds(120),
       run_outcome::go_on,
       -1},
      {"silence past the limit", {{false, 0, false, false}}, seconds(121), run_outcome::failed, -1},
      {"a done connection that ran out of tries still names the failure",
       {{true, 5, true, true}, {false, 0, false, false}},
       seconds(121),
       run_outcome::failed,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last byte arrives `silence` before kNow; 120 s goes on and 121 s fails, so the 120 s
    // limit itself is still allowed.
    const auto d = dl::judge_run(c.connections, Limits(), kNow - c.silence, kNow);
    EXPECT_EQ(d.outcome, c.outcome);
    EXPECT_EQ(d.cause, c.cause);
  }
}

}  // namespace
