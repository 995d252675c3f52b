// How far the device may lag behind the writes, as tables.
#include <gtest/gtest.h>

#include "download/sync_policy.h"

namespace {

using std::chrono::milliseconds;

TEST(SyncPolicy, DurableRateTable) {
  const struct {
    const char* name;
    double previous;
    std::int64_t bytes;
    milliseconds took;
    double rate;
  } cases[] = {
      {"the first sync alone", -1, 100'000'000, milliseconds(500), 200e6},
      {"the mean with the last estimate", 100e6, 100'000'000, milliseconds(500), 150e6},
      {"a sync of nothing changes nothing", 100e6, 0, milliseconds(500), 100e6},
      {"a sync that took no time changes nothing", 100e6, 5000, milliseconds(0), 100e6},
      {"no estimate and nothing to go by", -1, 0, milliseconds(0), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(dl::next_durable_rate(c.previous, c.bytes, c.took), c.rate);
  }
}

TEST(SyncPolicy, AllowanceTable) {
  dl::sync_limits limits;
  limits.floor_bytes = 32 << 20;
  const struct {
    const char* name;
    double rate;
    std::int64_t unsynced;
    bool wait;
  } cases[] = {
      {"no rate seen yet: the floor", -1, 32 << 20, false},
      {"past the floor without a rate", -1, (32 << 20) + 1, true},
      {"a slow device: the floor", 1e6, 30 << 20, false},
      {"a fast device: one second of it", 400e6, 399'000'000, false},
      {"past one second of a fast device", 400e6, 400'000'001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dl::must_wait_for_device(c.unsynced, c.rate, limits), c.wait);
  }
  dl::download_settings settings;
  settings.unsynced_floor_bytes = 4096;
  EXPECT_EQ(dl::sync_limits::from(settings).floor_bytes, 4096);
  EXPECT_EQ(dl::unsynced_allowance(-1, dl::sync_limits::from(settings)), 4096);
}

}  // namespace
