// Debian's tinyproxy on a free 127.0.0.1 port with a private configuration, as the HTTP
// forward proxy of a test: CONNECT to any port, clients from 127.0.0.1 only, Basic
// authentication when a user is given, every connection and request in `Log()`.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

namespace testing_support {

class LocalTinyproxy {
 public:
  static constexpr const char* kProgram = "/usr/bin/tinyproxy";
  static bool Installed();

  explicit LocalTinyproxy(std::string user = {}, std::string password = {});
  ~LocalTinyproxy();
  LocalTinyproxy(const LocalTinyproxy&) = delete;
  LocalTinyproxy& operator=(const LocalTinyproxy&) = delete;

  bool Running() const { return m_pid > 0; }
  std::uint16_t Port() const { return m_port; }
  // "http://127.0.0.1:<port>", with "user:password@" when `withCredentials`.
  std::string Url(bool withCredentials = false) const;
  std::string Log() const;

 private:
  TempDir m_dir;
  std::string m_user;
  std::string m_password;
  std::uint16_t m_port = 0;
  pid_t m_pid = -1;
};

}  // namespace testing_support
