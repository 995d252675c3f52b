// The settings of one download run and the rate figures it shares with a poller.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/http_stream.h"
#include "download/option_list.h"
#include "download/storage.h"

namespace dl {

struct download_settings {
  // Bytes per second; -1 is no limit, the only value in use (other values are not applied).
  std::int32_t rate_limit = -1;
  // Parallel connections; -1 becomes 5 at start.
  std::int32_t connection_count = 5;
  // Bytes per piece; -1 is computed from the size (piece_size_for).
  std::int32_t piece_size = -1;
  // A connection idle for longer than this is renewed.
  std::int32_t timeout_seconds = 11;
  // Pieces asked for in one range request.
  std::int32_t pieces_per_request = 10;
  // Empty: the data file name followed by ".cfg".
  std::wstring state_file;
  // Further addresses of the same file (mirrors), in the order they are preferred after the
  // given one; UTF-8 as given (escaped like it at start).
  std::vector<std::string> mirrors;
  // Take the address stored in the state file instead of the given one.
  bool use_stored_url = true;
  // Never use ranges, even when the server offers them.
  bool single_connection = false;
  std::wstring data_file;
  // Where the caller puts the complete data file; empty when the caller does not say. A
  // run that finds it there already, beside a record of the same file, fetches nothing.
  std::wstring finished_file;
  // The run locks its state file itself (state_lock), from before the probe to its end;
  // false when the caller holds that lock for longer.
  bool lock_state_file = true;
  bool verify_certificate = true;
  // Null: a new default_storge.
  std::function<std::unique_ptr<storage_interface>()> storage_factory;
  // Header options added to every request.
  option_list request_options;
  proxy_settings proxy;
  // A PEM file of authorities trusted besides the system store; empty for none.
  std::string ca_file;
  // The longest a response head may take to arrive, from its request on; past it the
  // connection fails like a stalled one.
  std::chrono::milliseconds head_deadline{30000};
  // The period of the engine's tick (progress, renewals).
  std::chrono::milliseconds tick_interval{1000};
  // The beat of the data file's syncs and the state records they allow (sync_policy): a
  // sync starts at the first beat after the last one ended.
  std::chrono::milliseconds sync_interval{100};
  // Bytes written and not yet synced that never make the connections wait for the device
  // (sync_policy: the allowance is one second of the device's durable rate, at least this).
  std::int64_t unsynced_floor_bytes = 32 << 20;
  // A connection that brings fewer bytes than this per second, measured over
  // timeout_seconds, counts as stalled and is renewed, like an idle one.
  std::int32_t min_bytes_per_second = 1024;
  // A renewal after a stall or a failure is fruitless when the connection brought less
  // than the floor above since its previous renewal. Once every connection still at work
  // has had this many fruitless renewals in a row, the run ends as failed.
  std::int32_t max_fruitless_renewals = 5;
  // A run in which not a single byte arrives for this long ends as failed.
  std::int32_t give_up_seconds = 120;
  // A connection that finds no free bytes takes over the second half of the slowest
  // connection's rest when each half holds at least this many bytes (tail_policy).
  std::int32_t min_steal_bytes = 16384;
};

// Read by a poller on another thread while the download runs.
struct download_stat {
  std::atomic<std::int32_t> bytes_this_second{0};  // bytes read since the last tick
  std::atomic<std::int32_t> byte_rate{0};          // smoothed bytes per second
};

}  // namespace dl
