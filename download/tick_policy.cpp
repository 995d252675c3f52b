#include "download/tick_policy.h"

#include <algorithm>

namespace dl {

tick_limits tick_limits::from(const download_settings& settings) {
  tick_limits limits;
  limits.timeout = std::chrono::seconds(settings.timeout_seconds);
  limits.floor_bytes = static_cast<std::int64_t>(std::max(settings.min_bytes_per_second, 0)) *
                       std::max(settings.timeout_seconds, 1);
  limits.max_fruitless = std::max(settings.max_fruitless_renewals, 1);
  limits.give_up = std::chrono::seconds(settings.give_up_seconds);
  return limits;
}

connection_decision judge_connection(const connection_facts& facts, const tick_limits& limits,
                                     bool ranges_supported, tick_time now) {
  connection_decision decision;
  if (facts.done) {
    return decision;
  }
  // A trickle keeps a connection from ever being idle; over a whole window it has to bring
  // the floor's worth of bytes.
  bool slow = false;
  if (now - facts.window_start >= limits.timeout) {
    if (facts.total_received - facts.window_bytes < limits.floor_bytes) {
      slow = true;
    } else {
      decision.restart_window = true;
    }
  }
  if (now - facts.last_request_time <= limits.timeout && !slow && !facts.reconnect_now &&
      !facts.retry_now && !facts.behind_pace) {
    decision.action = connection_action::keep;
    decision.fruitless_renewals = facts.fruitless_renewals;
    return decision;
  }
  if (facts.final_status) {
    decision.action = connection_action::give_up;
    return decision;
  }
  if (!ranges_supported) {
    decision.action = connection_action::stop_run;
    return decision;
  }
  // A connection that finished its range is renewed for the next one, which is progress; one
  // renewed for its pace still brings bytes.
  const bool fruitless = !facts.reconnect_now && !facts.behind_pace &&
                         facts.total_received - facts.renewal_bytes < limits.floor_bytes;
  decision.action = connection_action::renew;
  decision.fruitless_renewals = fruitless ? facts.fruitless_renewals + 1 : 0;
  decision.out_of_tries = decision.fruitless_renewals >= limits.max_fruitless;
  return decision;
}

run_decision judge_run(std::span<const connection_after> connections, const tick_limits& limits,
                       tick_time last_byte_time, tick_time now) {
  run_decision decision;
  bool all_done = true;
  bool hopeful = false;  // a connection at work that has not run out of fruitless renewals
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const connection_after& c = connections[i];
    if (c.out_of_tries && c.has_error && decision.cause < 0) {
      decision.cause = static_cast<int>(i);
    }
    if (!c.done) {
      all_done = false;
      hopeful = hopeful || c.fruitless_renewals < limits.max_fruitless;
    }
  }
  if (all_done) {
    decision.outcome = run_outcome::finished;
    decision.cause = -1;
    return decision;
  }
  // Every connection at work keeps failing or trickling, or not a byte came for a long time.
  if (!hopeful || now - last_byte_time > limits.give_up) {
    decision.outcome = run_outcome::failed;
    return decision;
  }
  decision.cause = -1;
  return decision;
}

}  // namespace dl
