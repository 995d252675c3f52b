/*
 * Decides, from text alone, whether a request goes through an HTTP proxy and which one.
 * ParseProxyTarget reduces a request address to a scheme, a lower-case host and a port.
 * DecideFromEnvironment picks the first proxy variable set for that scheme, tests the target
 * against the no_proxy list through NoProxyMatches and EntryMatches, and parses the proxy with
 * ParseProxyUrl. DecideFromDesktop takes the first usable answer of the desktop resolver. Hosts on
 * both sides pass through SplitComparableHostPort, so comparisons see lower-case names without a
 * final dot, and no function keeps state between calls.
 */
#include "platform/http/ProxyDecision.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/HostPort.h"
#include "platform/TextTools.h"

namespace platform::http {
namespace {

// The value of one hex digit in either case, or -1; for example 'B' is lowered to 'b' and gives
// 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Decodes each "%XY" into one byte and copies other characters unchanged. For example "a%41b"
// gives "aAb". A "%" without two hex digits after it fails the whole text.
bool PercentDecode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist. For "%4" with i = 0, 0 + 2 >= 2 holds and the text is refused.
    if (i + 2 >= text.size()) {
      return false;
    }
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) {
      return false;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// "host[:port]" by the splitter's rules (platform/HostPort.h), the name lower-cased and
// without a final ".", as names are compared. `port` stays as given when none is written.
bool SplitComparableHostPort(std::string_view text, std::string& host, int& port) {
  // The caller's default port goes in as the fallback, so it stays when the text writes no port.
  std::uint16_t value = static_cast<std::uint16_t>(port);
  if (!platform::SplitHostPort(text, value, host, value)) {
    return false;
  }
  host = LowerAscii(host);
  if (host.back() == '.') {
    host.pop_back();
  }
  // Only the final dot is dropped, so "example.com." and "example.com" compare equal.
  port = value;
  return !host.empty();
}

// The address bytes of an IPv4 or IPv6 literal; 0 when the text is neither.
std::size_t AddressBytes(const std::string& text, std::array<unsigned char, 16>& bytes) {
  // IPv4 is tried first. The same array receives either 4 or 16 bytes, and the count tells the
  // caller which form matched.
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
    return 4;
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
    return 16;
  }
  return 0;
}

// True when `host` lies in network/prefix. Both addresses must be of the same family, and the
// prefix must be a plain number from 0 up to 32 or 128. A prefix of 0 matches every address of
// that family.
bool CidrMatches(const std::string& network, std::string_view prefixText, const std::string& host) {
  std::array<unsigned char, 16> net{};
  std::array<unsigned char, 16> addr{};
  const std::size_t size = AddressBytes(network, net);
  int prefix = 0;
  const auto [end, error] =
      std::from_chars(prefixText.data(), prefixText.data() + prefixText.size(), prefix);
  if (size == 0 || error != std::errc() || end != prefixText.data() + prefixText.size() ||
      prefix < 0 || prefix > static_cast<int>(size * 8) || AddressBytes(host, addr) != size) {
    return false;
  }
  // Compares whole bytes while 8 or more prefix bits remain, then the top bits of one byte. For a
  // prefix of 20: bytes 0 and 1 in full, then byte 2 under mask 0xf0, and the loop ends at -4.
  for (std::size_t i = 0; prefix > 0; ++i, prefix -= 8) {
    const unsigned mask = prefix >= 8 ? 0xffu : (0xffu << (8 - prefix)) & 0xffu;
    if ((net[i] & mask) != (addr[i] & mask)) {
      return false;
    }
  }
  return true;
}

bool EntryMatches(std::string_view entry, const ProxyTarget& target) {
  if (entry == "*") {
    return true;
  }
  // An entry with a slash is taken as a network. "[fd00::]/8" loses its brackets before the
  // address is parsed.
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    std::string network(entry.substr(0, slash));
    if (network.starts_with('[') && network.ends_with(']')) {
      network = network.substr(1, network.size() - 2);
    }
    return CidrMatches(network, entry.substr(slash + 1), target.host);
  }
  // "*.example.com" is first cut to ".example.com", then to "example.com" below. Both forms then
  // match example.com itself and its subdomains.
  if (entry.starts_with("*.")) {
    entry.remove_prefix(1);
  }
  const bool suffixOnly = entry.starts_with('.');
  if (suffixOnly) {
    entry.remove_prefix(1);
  }
  std::string host;
  int port = 0;
  // A bare IPv6 address has several colons and no port.
  const bool bareV6 = !entry.starts_with('[') && std::count(entry.begin(), entry.end(), ':') > 1;
  if (bareV6) {
    host = LowerAscii(entry);
  } else if (!SplitComparableHostPort(entry, host, port)) {
    return false;
  }
  // Port 0 means the entry named none, so it applies to every port of the host.
  if (port != 0 && port != target.port) {
    return false;
  }
  if (target.host == host) {
    return true;
  }
  // A suffix match only counts at a label boundary. With target "a.example.com" and entry
  // "example.com", the character before the suffix, at 13 - 11 - 1 = 1, is '.', so it matches;
  // "badexample.com" does not.
  return target.host.size() > host.size() && target.host.ends_with(host) &&
         target.host[target.host.size() - host.size() - 1] == '.';
}

// The first name, in the order given, whose value is set and not empty. This order is what lets
// lower-case names win over upper-case ones.
const char* FirstSet(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = lookup(name);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return nullptr;
}

}  // namespace

std::string ProxyDecision::Describe() const {
  std::string text;
  if (!proxy) {
    text = "direct";
  } else {
    // A colon can only be in an IPv6 host, which gets brackets so the port stays readable: "proxy
    // [fd00::1]:3128 (desktop)".
    const bool v6 = proxy->host.find(':') != std::string::npos;
    text =
        "proxy " + (v6 ? "[" + proxy->host + "]" : proxy->host) + ":" + std::to_string(proxy->port);
  }
  return text + " (" + source + ")";
}

std::optional<ProxyServer> ParseProxyUrl(std::string_view text) {
  // With no "://" the text is read as a bare authority. With one, only "http" in any case is
  // accepted.
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    if (LowerAscii(text.substr(0, scheme)) != "http") {
      return std::nullopt;
    }
    text.remove_prefix(scheme + 3);
  }
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    // Only a single trailing "/" is allowed; "host:3128/x" is refused.
    if (text.substr(slash) != "/") {
      return std::nullopt;
    }
    text = text.substr(0, slash);
  }
  ProxyServer server;
  // The last '@' separates the user information, so the user information itself may contain '@'.
  // The user ends at its first ':', and the rest is the password.
  if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = text.substr(0, at);
    const std::size_t colon = info.find(':');
    if (!PercentDecode(info.substr(0, colon), server.user) ||
        (colon != std::string_view::npos &&
         !PercentDecode(info.substr(colon + 1), server.password))) {
      return std::nullopt;
    }
    text.remove_prefix(at + 1);
  }
  int port = 1080;
  if (!SplitComparableHostPort(text, server.host, port)) {
    return std::nullopt;
  }
  server.port = static_cast<std::uint16_t>(port);
  return server;
}

// A request address must have a non-empty scheme before "://". The authority ends at the first
// '/', '?' or '#', and any user information before it is dropped.
std::optional<ProxyTarget> ParseProxyTarget(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) {
    return std::nullopt;
  }
  ProxyTarget target;
  target.scheme = LowerAscii(url.substr(0, scheme));
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // 443 for https and 80 for http, unless the address writes a port. Other schemes keep port 0
  // when none is written.
  target.port = target.scheme == "https" ? 443 : target.scheme == "http" ? 80 : 0;
  if (!SplitComparableHostPort(authority, target.host, target.port)) {
    return std::nullopt;
  }
  return target;
}

bool NoProxyMatches(std::string_view list, const ProxyTarget& target) {
  while (!list.empty()) {
    // Commas, blanks and tabs all split entries. In "localhost, .corp" the comma and space leave
    // an empty entry between them, which is skipped.
    const std::size_t end = list.find_first_of(", \t");
    const std::string_view entry = list.substr(0, end);
    if (!entry.empty() && EntryMatches(entry, target)) {
      return true;
    }
    if (end == std::string_view::npos) {
      break;
    }
    list.remove_prefix(end + 1);
  }
  return false;
}

ProxyDecision DecideFromEnvironment(const ProxyTarget& target, const EnvironmentLookup& lookup) {
  ProxyDecision decision;
  decision.source = "environment";
  const char* value = nullptr;
  // Only http and https look up variables. Any other scheme finds no value and is decided as
  // "none", meaning direct.
  if (target.scheme == "https") {
    value = FirstSet(lookup, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  } else if (target.scheme == "http") {
    value = FirstSet(lookup, {"http_proxy", "all_proxy", "ALL_PROXY"});
  }
  if (value == nullptr) {
    decision.source = "none";
    return decision;
  }
  // The exemption list is read only when a proxy variable is set. A match gives a direct decision
  // named "no_proxy".
  if (const char* exempt = FirstSet(lookup, {"no_proxy", "NO_PROXY"});
      exempt != nullptr && NoProxyMatches(exempt, target)) {
    decision.source = "no_proxy";
    return decision;
  }
  // A value that does not parse leaves `proxy` empty, so the request goes direct, and the source
  // says why.
  decision.proxy = ParseProxyUrl(value);
  if (!decision.proxy) {
    decision.source = "environment names an unusable proxy";
  }
  return decision;
}

std::optional<ProxyDecision> DecideFromDesktop(const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) {
    // A direct answer ahead of any proxy stops the search and hands the decision to the
    // environment.
    if (LowerAscii(answer).starts_with("direct:")) {
      return std::nullopt;
    }
    // The answer must carry a scheme, because ParseProxyUrl also accepts a bare host. Answers with
    // schemes such as socks fail to parse and are passed over for the next one.
    if (std::optional<ProxyServer> server = ParseProxyUrl(answer);
        server && answer.find("://") != std::string::npos) {
      ProxyDecision decision;
      decision.proxy = std::move(server);
      decision.source = "desktop";
      return decision;
    }
  }
  return std::nullopt;
}

}  // namespace platform::http
