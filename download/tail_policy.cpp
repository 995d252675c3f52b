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

}  // namespace

steal_plan plan_steal(std::span<const range_progress> connections, int thief, double thief_rate,
                      std::int64_t min_bytes, const pace_limits& limits) {
  // A connection not measured yet is assumed to go at the others' pace.
  const double typical = median_rate(connections, connections.size(), 1);
  steal_plan plan;
  double longest = -1;
  std::int64_t longest_rest = 0;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const range_progress& c = connections[i];
    if (static_cast<int>(i) == thief || !c.active ||
        c.rest() < 2 * std::max<std::int64_t>(min_bytes, 1)) {
      continue;
    }
    const double rate = c.rate >= 0 ? c.rate : typical;
    // Without any rate known, the largest rest takes longest.
    const double seconds = rate > 0    ? static_cast<double>(c.rest()) / rate
                           : rate == 0 ? 1e300
                                       : static_cast<double>(c.rest());
    if (seconds > longest || (seconds == longest && c.rest() > longest_rest)) {
      longest = seconds;
      longest_rest = c.rest();
      plan.victim = static_cast<int>(i);
      plan.from = c.next + c.rest() / 2;
      plan.to = c.end;
    }
  }
  if (plan.victim >= 0) {
    const double victim_rate = connections[static_cast<std::size_t>(plan.victim)].rate;
    plan.renew_victim =
        victim_rate >= 0 && thief_rate > 0 && victim_rate * limits.factor < thief_rate;
  }
  return plan;
}

std::vector<bool> judge_pace(std::span<const range_progress> connections,
                             const pace_limits& limits) {
  std::vector<bool> renew(connections.size(), false);
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const range_progress& c = connections[i];
    if (!c.active || c.rate < 0 || c.rest() <= 0) {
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
