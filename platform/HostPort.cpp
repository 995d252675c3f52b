/*
 * Splits host-and-port text at the brackets or at the first colon, checks the port part and then
 * the name, and writes to `host` and `port` only after every check has passed.
 */
#include "platform/HostPort.h"

#include <cstring>

namespace platform {
namespace {

bool ParsePort(std::string_view digits, std::uint16_t& port) {
  // More than five digits is refused before summing, so value never exceeds 99999 and cannot
  // overflow.
  if (digits.empty() || digits.size() > 5) {
    return false;
  }
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Zero and values past 65535 fail: "65536" sums to 65536 and is refused.
  if (value == 0 || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

// `colonAllowed` for the inside of brackets.
bool IsHostText(std::string_view host, bool colonAllowed) {
  if (host.empty()) {
    return false;
  }
  for (const char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || std::strchr("/\\@?#[]", c) != nullptr ||
        (c == ':' && !colonAllowed)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool SplitHostPort(std::string_view text, std::uint16_t defaultPort, std::string& host,
                   std::uint16_t& port) {
  std::string_view name = text;
  std::string_view after;
  const bool bracketed = text.starts_with('[');
  if (bracketed) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    name = text.substr(1, close - 1);
    after = text.substr(close + 1);
  } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    name = text.substr(0, colon);
    // Without brackets the first colon splits: "a:b:c" leaves ":b:c", whose port "b:c" fails, so
    // an unbracketed IPv6 address is refused.
    after = text.substr(colon);
  }
  std::uint16_t value = defaultPort;
  if (!after.empty() && (after.front() != ':' || !ParsePort(after.substr(1), value))) {
    return false;
  }
  if (!IsHostText(name, bracketed)) {
    return false;
  }
  host.assign(name);
  port = value;
  return true;
}

}  // namespace platform
