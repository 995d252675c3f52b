#include "download/tail_policy.h"

#include <algorithm>

namespace dl {

namespace {

// The median pace of every connection but `skip`: the measured rate of one at work, the own
// pace of one out of work (in the tail most are); negative when fewer than `needed` are
// known.
double median_rate(std::span<const range_progress> connections, std::size_t skip,
                   std::size_t needed) {
  std::vector<double> rates;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const range_progress& c = connections[i];
    const double pace = c.active ? c.rate : c.own_pace;
    if (i != skip && pace >= 0) {
      rates.push_back(pace);
    }
  }
  if (rates.size() < needed || rates.empty()) {
    return -1;
  }
  std::ranges::sort(rates);
  const std::size_t mid = rates.size() / 2;
  return rates.size() % 2 == 1 ? rates[mid] : (rates[mid - 1] + rates[mid]) / 2;
}

// The victim's rate: measured, or, before its measuring time, its bytes over the time since
// its first byte once that is as long as the thief's finished request took; negative when
// unknown.
double judged_rate(const range_progress& c, const finished_request& thief,
                   const pace_limits& limits) {
  if (c.rate >= 0) {
    return c.rate;
  }
  const bool comparable = thief.rate > 0 &&
                          thief.took > std::chrono::steady_clock::duration::zero() &&
                          c.answering >= thief.took && c.answering >= limits.compare_after;
  return comparable
             ? static_cast<double>(c.received) / std::chrono::duration<double>(c.answering).count()
             : -1;
}

}  // namespace

steal_plan plan_steal(std::span<const range_progress> connections, int thief,
                      const finished_request& thief_request, std::int64_t min_bytes,
                      const pace_limits& limits) {
  // A connection not measured yet is assumed to go at the others' pace.
  const double typical = median_rate(connections, connections.size(), 1);
  const std::int64_t least = std::max<std::int64_t>(min_bytes, 1);
  steal_plan plan;
  double longest = -1;
  std::int64_t longest_rest = 0;
  double victim_rate = -1;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const range_progress& c = connections[i];
    if (static_cast<int>(i) == thief || !c.active || c.rest() < 2 * least) {
      continue;
    }
    const double known = judged_rate(c, thief_request, limits);
    const double rate = known >= 0 ? known : typical;
    // Without any rate known, the largest rest takes longest.
    const double seconds = rate > 0    ? static_cast<double>(c.rest()) / rate
                           : rate == 0 ? 1e300
                                       : static_cast<double>(c.rest());
    if (seconds > longest || (seconds == longest && c.rest() > longest_rest)) {
      longest = seconds;
      longest_rest = c.rest();
      victim_rate = known;
      plan.victim = static_cast<int>(i);
    }
  }
  if (plan.victim < 0) {
    return plan;
  }
  const range_progress& victim = connections[static_cast<std::size_t>(plan.victim)];
  const double thief_rate = thief_request.rate;
  plan.renew_victim =
      victim_rate >= 0 && thief_rate > 0 && victim_rate * limits.factor < thief_rate;
  // A renewed victim's fresh connection takes all but the last `least` bytes: the thief is
  // held up by no more than those where the slowness goes with the range's end.
  plan.from = plan.renew_victim ? victim.end - least + 1 : victim.next + victim.rest() / 2;
  plan.to = victim.end;
  return plan;
}

std::vector<bool> judge_pace(std::span<const range_progress> connections,
                             const pace_limits& limits) {
  std::vector<bool> renew(connections.size(), false);
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const range_progress& c = connections[i];
    if (!c.active || c.rate < 0 || c.rest() <= 0 || c.pace_renewed_on_range) {
      continue;
    }
    const double pace = std::max(median_rate(connections, i, 2), c.own_pace);
    renew[i] = pace > 0 && c.rate * limits.factor < pace;
  }
  return renew;
}

double request_rate(std::int64_t bytes, std::chrono::steady_clock::duration elapsed,
                    const pace_limits& limits) {
  if (elapsed < limits.measure_after || elapsed <= std::chrono::steady_clock::duration::zero()) {
    return -1;
  }
  return static_cast<double>(bytes) / std::chrono::duration<double>(elapsed).count();
}

}  // namespace dl
