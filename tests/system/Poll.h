// Waiting, bounded in time, for something a detached process does.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace testing_support {

// Polls `done` every 20 ms until it holds or `limit` has passed; the last answer.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      return done();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline bool WaitForFile(const std::filesystem::path& path,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return WaitUntil([&] { return std::filesystem::exists(path); }, limit);
}

}  // namespace testing_support
