// How far the data on the device may lag behind the data written, without I/O.
//
// The state record claims only bytes that a sync put on the device, so what a crash (a kill,
// a power cut) costs is what was written since the last sync that finished. Syncs run one
// after another on a thread of their own, each starting at the pacer's first beat after the
// last one ended; while the device lags too far behind, the connections stop reading until
// it catches up. The allowance is one second of what the device has been seen to write
// durably, never less than a floor, so that a fast device or a slow network never waits.
#pragma once

#include <chrono>
#include <cstdint>

#include "download/download_settings.h"

namespace dl {

struct sync_limits {
  // Bytes that may always wait for a sync.
  std::int64_t floor_bytes = 32 << 20;
  // Seconds of the device's durable rate that may wait for a sync.
  double seconds = 1.0;

  static sync_limits from(const download_settings& settings);
};

// The durable rate after a sync of `bytes` that took `took`: the mean of the last estimate
// and this sync's rate (this one alone when there is no estimate yet, `previous` < 0). Syncs
// of nothing or that took no time leave it as it was.
double next_durable_rate(double previous, std::int64_t bytes,
                         std::chrono::steady_clock::duration took);

// The bytes that may be written and not yet synced before the connections wait.
std::int64_t unsynced_allowance(double durable_rate, const sync_limits& limits);

// True when the connections stop reading until a sync finishes.
bool must_wait_for_device(std::int64_t unsynced_bytes, double durable_rate,
                          const sync_limits& limits);

}  // namespace dl
