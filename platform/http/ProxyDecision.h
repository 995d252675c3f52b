// Which proxy a request takes, decided without any I/O: proxy addresses, the no_proxy list
// and the environment variables, and the answers of the desktop's proxy resolver. The
// lookup itself (GIO, the process-wide choice of a program) lives in ProxyResolver.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

// An HTTP proxy: the only kind the setup speaks (CONNECT tunnels, absolute-form requests).
struct ProxyServer {
  std::string host;  // without brackets for IPv6
  std::uint16_t port = 0;
  std::string user;  // percent-decoded user information; empty for none
  std::string password;
};

struct ProxyDecision {
  std::optional<ProxyServer> proxy;  // none: connect directly
  std::string source;                // "desktop", "environment", "program" or "none"
  // "direct" or "proxy HOST:PORT", with the source. Never the user information.
  std::string Describe() const;
};

// "[http://][user[:password]@]host[:port][/]"; the port defaults to 1080. Other schemes
// (socks, https) and malformed text give nothing.
std::optional<ProxyServer> ParseProxyUrl(std::string_view text);

// The scheme (lower case), host (lower case, no brackets) and port of a request address.
struct ProxyTarget {
  std::string scheme;
  std::string host;
  int port = 0;
};
std::optional<ProxyTarget> ParseProxyTarget(std::string_view url);

// True when the no_proxy list (names, ".domain", "*.domain", "host:port", addresses,
// address/prefix, "*" for all; separated by commas or blanks) exempts the host.
bool NoProxyMatches(std::string_view list, const ProxyTarget& target);

// Returns the value of an environment variable or null.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The environment's choice: https_proxy / HTTPS_PROXY for https, http_proxy for http (the
// upper-case HTTP_PROXY is ignored, as the transfer library ignores it), then all_proxy /
// ALL_PROXY; no_proxy / NO_PROXY exempts hosts. Lower case wins over upper case; empty
// values count as unset.
ProxyDecision DecideFromEnvironment(const ProxyTarget& target, const EnvironmentLookup& lookup);

// The desktop's answers for one address, in the resolver's order ("direct://",
// "http://host:port", ...). A first usable HTTP proxy decides; direct, an empty list or
// only kinds the setup cannot speak leave the decision to the environment (nothing).
std::optional<ProxyDecision> DecideFromDesktop(const std::vector<std::string>& answers);

}  // namespace platform::http
