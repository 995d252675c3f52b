// The tail's decisions as tables: connections' progress in, a theft or renewals out.
#include <gtest/gtest.h>

#include <vector>

#include "download/tail_policy.h"

namespace {

using namespace std::chrono_literals;
using dl::pace_limits;
using dl::range_progress;

range_progress At(std::int64_t next, std::int64_t end, double rate) {
  return {true, next, end, rate};
}

const range_progress kIdle{};

TEST(TailPolicy, StealTable) {
  struct Case {
    const char* name;
    std::vector<range_progress> connections;
    int thief;
    std::int64_t min_bytes;
    int victim;
    std::int64_t from;
    std::int64_t to;
  };
  const std::vector<Case> cases = {
      {"nothing at work", {kIdle, kIdle}, 0, 1024, -1, 0, -1},
      {"the slowest rest, not the largest",
       {kIdle, At(0, 99999, 1e6), At(200000, 219999, 1e3)},
       0,
       1024,
       2,
       210000,
       219999},
      {"an odd rest: the victim keeps the smaller half",
       {At(100, 200, 10), kIdle},
       1,
       10,
       0,
       150,
       200},
      {"never its own range", {At(0, 99999, 1.0), kIdle}, 0, 1024, -1, 0, -1},
      {"halves below the minimum stay", {kIdle, At(0, 2046, 1.0)}, 0, 1024, -1, 0, -1},
      {"halves of exactly the minimum are taken",
       {kIdle, At(0, 2047, 1.0)},
       0,
       1024,
       1,
       1024,
       2047},
      // Not measured yet: assumed at the others' pace, so 400 KB at 1 MB/s beats 100 KB.
      {"an unmeasured rest at the typical pace",
       {kIdle, At(0, 99999, 1e6), At(500000, 899999, -1)},
       0,
       1024,
       2,
       700000,
       899999},
      {"nothing measured: the largest rest",
       {kIdle, At(0, 9999, -1), At(10000, 59999, -1)},
       0,
       1024,
       2,
       35000,
       59999},
      {"a connection that brings nothing is the slowest",
       {kIdle, At(0, 9999, 0), At(10000, 999999, 1e6)},
       0,
       1024,
       1,
       5000,
       9999},
      {"a finished or given-up range is not looked at",
       {kIdle, {false, 0, 99999, 1.0}, At(100000, 100000, 1.0)},
       0,
       1,
       -1,
       0,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dl::steal_plan plan = dl::plan_steal(c.connections, c.thief, {}, c.min_bytes, {});
    EXPECT_EQ(plan.victim, c.victim);
    EXPECT_FALSE(plan.renew_victim);
    if (c.victim >= 0) {
      EXPECT_EQ(plan.from, c.from);
      EXPECT_EQ(plan.to, c.to);
    }
  }
}

// A victim far below the thief's pace is renewed for the half it keeps.
TEST(TailPolicy, AVictimFarBelowTheThiefIsRenewed) {
  const struct {
    const char* name;
    double victim_rate;
    double thief_rate;
    bool renew;
  } cases[] = {
      {"far below", 1e3, 1e6, true},
      {"just within a factor of eight", 1e3, 8e3, false},
      {"the victim not measured yet", -1, 1e6, false},
      {"the thief's rate unknown", 1e3, -1, false},
      {"a victim that brings nothing", 0, 1e3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<range_progress> connections = {kIdle, At(0, 99999, c.victim_rate)};
    const dl::steal_plan plan = dl::plan_steal(connections, 0, {c.thief_rate, 1s}, 1024, {});
    EXPECT_EQ(plan.victim, 1);
    EXPECT_EQ(plan.renew_victim, c.renew);
  }
}

// Before its measuring time a victim is judged by its bytes over the time since its first
// byte once that is as long as the thief's finished request took; one far below is renewed
// for all but the minimum, which the thief takes from the end.
TEST(TailPolicy, AVictimIsJudgedAgainstTheThiefsFinishedRequest) {
  const struct {
    const char* name;
    std::int64_t received;
    std::chrono::milliseconds answering;
    double victim_rate;  // measured; negative while too young
    dl::finished_request thief;
    std::int64_t min_bytes;
    bool renew;
    std::int64_t from;
  } cases[] = {
      // 512 bytes in 250 ms: 2 KB/s against 4 MB/s.
      {"slow from its first byte, as long as the thief",
       512,
       250ms,
       -1,
       {4e6, 250ms},
       16384,
       true,
       983616},
      {"answering for less than the thief's request took",
       512,
       240ms,
       -1,
       {4e6, 250ms},
       16384,
       false,
       500000},
      {"below the comparing time", 2, 90ms, -1, {4e6, 50ms}, 16384, false, 500000},
      {"the thief's request took no known time", 512, 250ms, -1, {4e6, {}}, 16384, false, 500000},
      {"as fast as the thief", 1'000'000, 250ms, -1, {4e6, 250ms}, 16384, false, 500000},
      {"measured far below", 0, 600ms, 62500, {937500, 250ms}, 1024, true, 998976},
      {"brings nothing", 0, 600ms, 0, {1e6, 250ms}, 1024, true, 998976},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    range_progress victim = At(0, 999999, c.victim_rate);
    victim.received = c.received;
    victim.answering = c.answering;
    const std::vector<range_progress> connections = {kIdle, victim};
    const dl::steal_plan plan = dl::plan_steal(connections, 0, c.thief, c.min_bytes, {});
    EXPECT_EQ(plan.victim, 1);
    EXPECT_EQ(plan.renew_victim, c.renew);
    EXPECT_EQ(plan.from, c.from);
    EXPECT_EQ(plan.to, 999999);
  }
}

// The victim is the one whose rest takes longest by what is known of it by now: an early
// judgement picks a slow connection over the larger rest of a measured one.
TEST(TailPolicy, AnEarlyJudgementPicksTheVictim) {
  range_progress slow = At(0, 99999, -1);
  slow.received = 100;
  slow.answering = 300ms;
  const std::vector<range_progress> connections = {kIdle, At(100000, 499999, 1e6), slow};
  EXPECT_EQ(dl::plan_steal(connections, 0, {1e6, 300ms}, 1024, {}).victim, 2);
  EXPECT_EQ(dl::plan_steal(connections, 0, {1e6, 400ms}, 1024, {}).victim, 1);
}

// A range that is slow whoever asks for it: every theft leaves half of it, so a handful of
// thefts bring the slow rest down to the minimum.
TEST(TailPolicy, TheftsHalveASlowRangeDownToTheMinimum) {
  std::vector<range_progress> c = {kIdle, At(0, (1 << 20) - 1, 100.0)};
  int thefts = 0;
  for (dl::steal_plan plan = dl::plan_steal(c, 0, {}, 1024, {}); plan.victim >= 0;
       plan = dl::plan_steal(c, 0, {}, 1024, {})) {
    c[static_cast<std::size_t>(plan.victim)].end = plan.from - 1;
    ++thefts;
  }
  EXPECT_EQ(thefts, 10);  // 1 MiB -> 1 KiB
  EXPECT_EQ(c[1].rest(), 1024);
}

range_progress RenewedOnRange(range_progress p) {
  p.pace_renewed_on_range = true;
  return p;
}

TEST(TailPolicy, PaceTable) {
  struct Case {
    const char* name;
    std::vector<range_progress> connections;
    std::vector<bool> renew;
  };
  const std::vector<Case> cases = {
      {"one far below", {At(0, 999, 1e6), At(0, 999, 1e6), At(0, 999, 1e3)}, {false, false, true}},
      {"just above a factor of eight",
       {At(0, 999, 8e3), At(0, 999, 8e3), At(0, 999, 1001)},
       {false, false, false}},
      {"one other measured is not enough",
       {At(0, 999, 1e6), At(0, 999, -1), At(0, 999, 1e3)},
       {false, false, false}},
      {"all slow alike: the network, not a connection",
       {At(0, 999, 1e3), At(0, 999, 1e3), At(0, 999, 1e3)},
       {false, false, false}},
      {"not measured yet",
       {At(0, 999, 1e6), At(0, 999, 1e6), At(0, 999, -1)},
       {false, false, false}},
      {"out of work without a pace of its own: not counted",
       {At(0, 999, 1e6), kIdle, {false, 0, 999, 1e6}, At(0, 999, 1.0)},
       {false, false, false, false}},
      {"every one below its own earlier pace: a tail of slow answers",
       {{true, 0, 999, 1e3, 1e6}, {true, 0, 999, 1e3, 1e6}, {true, 0, 999, 2e5, 1e6}},
       {true, true, false}},
      {"renewed once for its pace: not again at the same pace",
       {{true, 0, 999, 1e3, 1e3}, {true, 0, 999, 1e3, 1e3}},
       {false, false}},
      {"renewed for its pace on this range already: the range is slow, not the connection",
       {At(0, 999, 1e6), At(0, 999, 1e6), RenewedOnRange(At(0, 999, 1e3))},
       {false, false, false}},
      {"connections out of work count by their own last pace",
       {At(0, 999, 1e3), {false, 0, -1, -1, 1e6}, {false, 0, -1, -1, 1e6}},
       {true, false, false}},
      {"the median, not the mean",
       {At(0, 999, 1e7), At(0, 999, 1e3), At(0, 999, 1e3), At(0, 999, 200)},
       {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dl::judge_pace(c.connections, pace_limits{}), c.renew);
  }
}

TEST(TailPolicy, RequestRateWaitsForItsMeasuringTime) {
  using std::chrono::milliseconds;
  const pace_limits limits;
  EXPECT_LT(dl::request_rate(1000, milliseconds(499), limits), 0);
  EXPECT_DOUBLE_EQ(dl::request_rate(1000, milliseconds(500), limits), 2000.0);
  EXPECT_DOUBLE_EQ(dl::request_rate(0, milliseconds(2000), limits), 0.0);
}

}  // namespace
