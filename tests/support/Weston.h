// A private Wayland compositor for tests that drive real windows under Wayland: weston's
// headless backend, which draws into memory and has no input devices (tests only).
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

namespace testing_support {

class Weston {
 public:
  // Starts weston on a socket in a runtime folder of its own; waits until the socket exists.
  Weston();
  ~Weston();
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  // True when the compositor runs and takes clients.
  bool Running() const { return m_running; }
  // The values a client needs: WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
  std::string Socket() const { return "wayland-vx"; }
  std::string RuntimeDir() const { return m_runtime.str(); }

 private:
  TempDir m_runtime;
  pid_t m_pid = -1;
  bool m_running = false;
};

}  // namespace testing_support
