// A private Xvfb server for tests that drive real windows (tests only).
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class Xvfb {
 public:
  // Starts Xvfb on a display number it picks itself (-displayfd), no TCP, with a screen of
  // `screen` ("WIDTHxHEIGHTxDEPTH").
  explicit Xvfb(const std::string& screen = "1024x768x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", or empty when the server could not start.
  const std::string& Display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

}  // namespace testing_support
