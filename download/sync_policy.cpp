/*
 * Turns the settings and measured sync timings into a byte limit on unsynced data, and says when
 * the connections must wait for the device. The durable rate comes from next_durable_rate after
 * each sync; unsynced_allowance and must_wait_for_device read it together with the limits from
 * sync_limits::from.
 */
#include "download/sync_policy.h"

#include <algorithm>

namespace dl {

sync_limits sync_limits::from(const download_settings& settings) {
  sync_limits limits;
  // A negative floor in the settings becomes 0, so the allowance then rests on the measured rate
  // alone; `seconds` keeps its default of 1.0.
  limits.floor_bytes = std::max<std::int64_t>(settings.unsynced_floor_bytes, 0);
  return limits;
}

double next_durable_rate(double previous, std::int64_t bytes,
                         std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  if (bytes <= 0 || seconds <= 0) {
    return previous;
  }
  const double rate = static_cast<double>(bytes) / seconds;
  // Example: previous 100e6 B/s, a sync of 50e6 bytes in 0.25 s gives 200e6, so the mean is 150e6.
  return previous < 0 ? rate : (previous + rate) / 2;
}

std::int64_t unsynced_allowance(double durable_rate, const sync_limits& limits) {
  // An unknown rate (-1) or a zero rate measures 0 bytes, so the floor alone decides.
  const double measured = durable_rate > 0 ? durable_rate * limits.seconds : 0;
  return std::max(limits.floor_bytes, static_cast<std::int64_t>(measured));
}

bool must_wait_for_device(std::int64_t unsynced_bytes, double durable_rate,
                          const sync_limits& limits) {
  return unsynced_bytes > unsynced_allowance(durable_rate, limits);
}

}  // namespace dl
