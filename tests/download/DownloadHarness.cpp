/*
 * Builds short test settings, runs a multi_download on the calling thread while a watchdog thread
 * polls a stop condition and a time limit, and defines storages that model a full device and a
 * power cut. RunDownload blocks in io.run() until the download has no work left. The watchdog
 * shares a mutex, a condition variable and the over flag with it, and reaches the download only
 * through stop() and the stop_when callback. RunInVirtualTime uses the watchdog's 5 ms polling to
 * advance a manual_clock.
 */
#include "tests/download/DownloadHarness.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/TextConvert.h"

namespace dltest {

dl::download_settings FastSettings(const testing_support::TempDir& dir) {
  dl::download_settings s;
  s.connection_count = 4;
  s.piece_size = 16384;
  s.pieces_per_request = 2;
  s.timeout_seconds = 1;
  s.tick_interval = std::chrono::milliseconds(100);
  s.use_stored_url = false;
  // Both paths go from UTF-8 to wide strings, as the settings take them.
  s.data_file = platform::Utf8ToWide((dir / "file.tmp").string());
  s.state_file = platform::Utf8ToWide((dir / "file.cfg").string());
  return s;
}

Outcome RunDownload(dl::multi_download& download, boost::asio::io_context& io,
                    const std::string& url, const dl::download_settings& settings,
                    std::function<bool(dl::multi_download&)> stop_when,
                    std::chrono::milliseconds limit) {
  Outcome out;
  std::mutex mutex;
  std::condition_variable wake;
  bool over = false;
  std::atomic<bool> timed_out{false};
  std::atomic<bool> started{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex);
    while (!over) {
      // Each pass waits at most 5 ms, or until the deadline if sooner; only a wait that times out
      // at or past the deadline stops the download as timed out, and the notify after the run
      // wakes the loop early.
      if (wake.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                       std::chrono::milliseconds(5))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= deadline) {
        timed_out = true;
        download.stop();
        return;
      }
      // stop_when runs on the watchdog thread while the mutex is held, and only after the start
      // callback saw no error; it is cleared after it fires, so stop() is called for it once.
      if (stop_when && started.load() && stop_when(download)) {
        download.stop();
        stop_when = {};
      }
    }
  });
  io.restart();
  download.start(url, settings, [&](const boost::system::error_code& ec) {
    out.start_error = ec;
    started = !ec;
  });
  io.run();
  if (out.start_error) {
    download.close_files();
  }
  {
    std::lock_guard lock(mutex);
    // over is set while the mutex is held, so the watchdog cannot miss it between its check and
    // its wait.
    over = true;
  }
  wake.notify_all();
  watchdog.join();
  // A stop posted by the watchdog after the run ended must not stay queued.
  io.restart();
  io.poll();
  out.timed_out = timed_out.load();
  // Read after the join, when no other thread touches the download.
  out.total = download.total_size();
  out.downloaded = download.downloaded_bytes();
  out.failure = download.failure();
  return out;
}

Outcome RunInVirtualTime(const std::string& url, const dl::download_settings& settings,
                         std::chrono::steady_clock::duration step) {
  boost::asio::io_context io;
  const auto clock = std::make_shared<manual_clock>();
  dl::multi_download download(io, clock);
  // This predicate never asks for a stop; each watchdog poll only moves the clock on by step.
  return RunDownload(download, io, url, settings, [&clock, step](dl::multi_download&) {
    clock->advance(step);
    return false;
  });
}

std::int64_t full_disk_storage::write_at(const char* data, std::int64_t offset, std::int32_t count,
                                         std::error_code& ec) {
  // Example: with room 100, a write of 20 at offset 90 stores 10 bytes and returns 10 with
  // no_space_on_device; a write at offset 120 stores nothing and returns 0.
  if (offset + count <= m_room) {
    return default_storge::write_at(data, offset, count, ec);
  }
  std::int64_t written = 0;
  if (offset < m_room) {
    written =
        default_storge::write_at(data, offset, static_cast<std::int32_t>(m_room - offset), ec);
  }
  if (!ec) {
    ec = std::make_error_code(std::errc::no_space_on_device);
  }
  return written;
}

std::int64_t power_cut_storage::write_at(const char* data, std::int64_t offset, std::int32_t count,
                                         std::error_code& ec) {
  ec.clear();
  std::lock_guard lock(m_mutex);
  // The bytes are copied and count is reported as written, though nothing has reached
  // default_storge yet.
  m_unsynced.emplace_back(offset, std::string(data, static_cast<std::size_t>(count)));
  return count;
}

void power_cut_storage::sync(std::error_code& ec) {
  std::vector<std::pair<std::int64_t, std::string>> unsynced;
  {
    std::lock_guard lock(m_mutex);
    // The sleep works on a copy, so writes can go on while the lock is not held.
    unsynced = m_unsynced;
  }
  if (m_device_rate > 0) {
    std::size_t bytes = 0;
    for (const auto& [offset, data] : unsynced) {
      bytes += data.size();
    }
    // The sleep lasts bytes / device_rate seconds: 1,000,000 bytes at 500,000 B/s sleep 2 s.
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(
        static_cast<double>(bytes) * 1e6 / static_cast<double>(m_device_rate))));
  }
  std::lock_guard lock(m_mutex);
  // Replays the current list, writes made during the sleep included; on an error it returns with
  // the list kept, so a later sync replays all of it again.
  for (const auto& [offset, bytes] : m_unsynced) {
    default_storge::write_at(bytes.data(), offset, static_cast<std::int32_t>(bytes.size()), ec);
    if (ec) {
      return;
    }
  }
  m_unsynced.clear();
  default_storge::sync(ec);
}

void power_cut_storage::close() {
  {
    std::lock_guard lock(m_mutex);
    // The power cut: bytes never synced are dropped.
    m_unsynced.clear();
  }
  default_storge::close();
}

}  // namespace dltest
