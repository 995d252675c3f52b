// Runs a multi_download to its end on the test thread, with a watchdog that stops it after a
// time limit, optionally in virtual time, and helper storages that run out of room or lose
// power.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "download/download_clock.h"
#include "download/multi_download.h"
#include "download/storage.h"
#include "tests/support/TempDir.h"

namespace dltest {

struct Outcome {
  boost::system::error_code start_error;  // why the run did not start
  bool timed_out = false;                 // the watchdog had to stop it
  std::int64_t total = -1;
  std::int64_t downloaded = -1;
  boost::system::error_code failure;
  bool start_failed() const { return static_cast<bool>(start_error); }
  bool complete() const { return !start_error && !failure && total >= 0 && downloaded == total; }
};

// Settings that keep a test short: 4 connections, 16 KiB pieces, 2 per request, a 100 ms
// tick, a one-second idle timeout; the files in `dir` ("file.tmp" and "file.cfg").
dl::download_settings FastSettings(const testing_support::TempDir& dir);

// Virtual time for the downloader's decisions: it moves only when the test moves it.
class manual_clock : public dl::download_clock {
 public:
  time_point now() const override { return m_now.load(); }
  void advance(std::chrono::steady_clock::duration step) {
    time_point now = m_now.load();
    while (!m_now.compare_exchange_weak(now, now + step)) {
    }
  }

 private:
  std::atomic<time_point> m_now{time_point{} + std::chrono::hours(1)};
};

// Starts `download` and runs `io` until it has no work left. `stop_when`, when given, is
// polled from another thread once the run has started and stops the download once it returns
// true. The watchdog
// stops it after `limit`.
Outcome RunDownload(dl::multi_download& download, boost::asio::io_context& io,
                    const std::string& url, const dl::download_settings& settings,
                    std::function<bool(dl::multi_download&)> stop_when = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs a new multi_download on a new I/O context as RunDownload does, with its clock a
// manual_clock moved on by `step` at every poll of the watchdog (every 5 ms or so): a stall
// timeout of 20 s passes in about a tenth of a second.
Outcome RunInVirtualTime(const std::string& url, const dl::download_settings& settings,
                         std::chrono::steady_clock::duration step = std::chrono::seconds(1));

// A data file on a device with `room` bytes: a write past it stores what fits and reports
// that the device is full.
class full_disk_storage : public dl::default_storge {
 public:
  explicit full_disk_storage(std::int64_t room) : m_room(room) {}
  std::int64_t write_at(const char* data, std::int64_t offset, std::int32_t count,
                        std::error_code& ec) override;

 private:
  std::int64_t m_room;
};

// A data file on a machine that loses power at close: written bytes stay in memory until
// sync() puts them on disk, and close() forgets what was not synced. Like the real file,
// sync may run on another thread while writes go on. With `device_rate` (bytes per second)
// a sync takes as long as such a device needs for the bytes it puts on disk.
class power_cut_storage : public dl::default_storge {
 public:
  explicit power_cut_storage(std::int64_t device_rate = -1) : m_device_rate(device_rate) {}
  std::int64_t write_at(const char* data, std::int64_t offset, std::int32_t count,
                        std::error_code& ec) override;
  void sync(std::error_code& ec) override;
  void close() override;

 private:
  std::int64_t m_device_rate;
  std::mutex m_mutex;
  std::vector<std::pair<std::int64_t, std::string>> m_unsynced;
};

}  // namespace dltest
