// The one host-and-port splitter: the forms it takes, the ports it allows and the text it
// refuses, hostile text among it.
#include <gtest/gtest.h>

#include <string>

#include "platform/HostPort.h"

namespace {

TEST(SplitHostPort, FormsPortsAndRefusals) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool ok;
    const char* host;
    std::uint16_t port;
  } cases[] = {
      {"geo.example", true, "geo.example", 443},
      {"Geo.Example.", true, "Geo.Example.", 443},  // kept as written
      {"127.0.0.1:8443", true, "127.0.0.1", 8443},
      {"host:1", true, "host", 1},
      {"host:65535", true, "host", 65535},
      {"host:00080", true, "host", 80},
      {"[::1]:9000", true, "::1", 9000},
      {"[::1]", true, "::1", 443},
      {"[fe80::1%eth0]:80", true, "fe80::1%eth0", 80},
      // Ports: digits only, 1 to 65535, never empty.
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:000080", false, "", 0},
      {"host:99999999999999999999", false, "", 0},
      {"host:12a", false, "", 0},
      {"host:+80", false, "", 0},
      {"host:-1", false, "", 0},
      {"host: 80", false, "", 0},
      {"host:80 ", false, "", 0},
      {"[::1]:", false, "", 0},
      // Hosts: never empty, one address, nothing riding along.
      {"", false, "", 0},
      {":443", false, "", 0},
      {"[]", false, "", 0},
      {"[]:80", false, "", 0},
      {"::1", false, "", 0},
      {"a:b:80", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]x", false, "", 0},
      {"[::1]]:80", false, "", 0},
      {"[a]b]:80", false, "", 0},
      {"[::1/64]", false, "", 0},
      {"user@host", false, "", 0},
      {"user:pw@host:80", false, "", 0},
      {"host/path", false, "", 0},
      {"host?q", false, "", 0},
      {"host#f", false, "", 0},
      {"back\\slash", false, "", 0},
      {"ho st", false, "", 0},
      {"host\r\nX-Injected: 1", false, "", 0},
      {"host\x7f", false, "", 0},
      {"host\0.evil"s, false, "", 0},
      {"evil.example]:80", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host = "unchanged";
    std::uint16_t port = 7;
    ASSERT_EQ(platform::SplitHostPort(c.text, 443, host, port), c.ok);
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_EQ(host, "unchanged");
      EXPECT_EQ(port, 7);
    }
  }
}

}  // namespace
