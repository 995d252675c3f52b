// A local nginx on 127.0.0.1 for tests: one plain and one TLS server on free ports, both
// serving files from `Root()`, with a few fixed locations:
//   /moved     -> 301 to /file.bin          /loop -> 302 to /loop (forever)
//   /down      -> (TLS server) 302 to http://localhost/file.bin, a downgrade
// Files ending in ".html" are served through server-side includes, so their responses
// carry no Content-Length. The TLS certificate is for "localhost" and 127.0.0.1, signed by
// a CA made for the fixture (`CaFile()`). Every request is logged to `AccessLog()`, one line
// each: scheme, quoted request line, status, body bytes (`http "GET /a HTTP/1.1" 200 5`).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/TempDir.h"

namespace testing_support {

class LocalNginx {
 public:
  LocalNginx();
  ~LocalNginx();
  LocalNginx(const LocalNginx&) = delete;
  LocalNginx& operator=(const LocalNginx&) = delete;

  bool Running() const { return m_pid > 0; }
  std::uint16_t PlainPort() const { return m_plainPort; }
  std::uint16_t TlsPort() const { return m_tlsPort; }
  std::filesystem::path Root() const { return m_dir / "www"; }
  std::string CaFile() const { return (m_dir / "ca.pem").string(); }
  std::string AccessLog() const;  // the whole access log so far
  // The access log after its first `offset` bytes, once it holds at least `lines` lines
  // there (nginx writes a line just after it answered), or after 3 s.
  std::string AccessLogSince(std::size_t offset, std::size_t lines) const;
  // Writes a file below Root().
  void Put(std::string_view name, std::string_view bytes) const;

 private:
  TempDir m_dir;
  std::uint16_t m_plainPort = 0;
  std::uint16_t m_tlsPort = 0;
  pid_t m_pid = -1;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
std::uint16_t FreeLoopbackPort();
// True when something accepts connections on this port of 127.0.0.1.
bool LoopbackAccepts(std::uint16_t port);

}  // namespace testing_support
