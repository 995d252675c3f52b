// The time the downloader reads: when a connection last asked or read, when a byte last came,
// and the tick's "now". Injected so that tests can run stalls and renewals in virtual time;
// the tick's period itself stays a real timer.
#pragma once

#include <chrono>
#include <memory>

namespace dl {

class download_clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~download_clock() = default;
  // Never goes backwards. Called on the I/O thread only.
  virtual time_point now() const = 0;
};

// The machine's steady clock.
class system_download_clock final : public download_clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

inline std::shared_ptr<const download_clock> default_download_clock() {
  static const auto clock = std::make_shared<const system_download_clock>();
  return clock;
}

}  // namespace dl
