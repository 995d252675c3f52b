// Splitting "host[:port]", the host-and-port part of a web address or a setting, for every
// part of the setup that reads one.
//
// The rules:
// - The forms are "host", "host:port", "[v6]" and "[v6]:port". Brackets hold an IPv6
//   address (a zone such as "%eth0" included) and are dropped from `host`; an IPv6 address
//   without brackets is refused, since its last group would read as a port.
// - The port is one to five decimal digits, nothing else (no sign, no blank), with a value
//   from 1 to 65535. Without a port, `port` becomes `defaultPort`; a ":" with nothing after
//   it is refused.
// - The host is not empty and holds no blank, control character or DEL, and none of
//   "/ \ @ ? # [ ]" (nor ":" outside brackets): user information, a path or a second
//   address cannot ride along with it.
// Names are kept as written (no case folding, a final "." kept).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Splits `text` by the rules above. False when it breaks one; `host` and `port` are then
// left as they were.
bool SplitHostPort(std::string_view text, std::uint16_t defaultPort, std::string& host,
                   std::uint16_t& port);

}  // namespace platform
