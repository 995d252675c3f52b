// Splitting an address into host, port and path, for every client of the family.
//
// The rules, the same for wide and narrow text:
// - The port starts as 80. When the address contains "http://", the rest is the text after
//   its first occurrence; otherwise, when it contains "https://", the port becomes 443 and
//   the rest is the text after that; otherwise the rest is the whole address. Both schemes
//   are found in any case ("HTTPS://").
// - The host is the rest up to its first "/", split into host and port by the setup's one
//   splitter (platform/HostPort.h: "[v6]" in brackets, which are dropped; a port of digits
//   only, 1 to 65535). Text the splitter refuses gives port 0 (the connection fails) and
//   the host up to its first ":"; an empty host stays empty.
// - The path is the rest from its first "/", query included; "/" when there is none.
//
// TLS follows the address: an "https://" address always goes over TLS, on whatever port it
// names, and so does any address on port 443.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

template <typename Char>
struct BasicHttpUrl {
  std::basic_string<Char> host;
  std::uint16_t port = 80;
  std::basic_string<Char> path = {Char('/')};
  bool httpsPrefix = false;  // the rest followed "https://"

  bool Secure() const { return httpsPrefix || port == 443; }
};

using HttpUrlW = BasicHttpUrl<wchar_t>;
using HttpUrlA = BasicHttpUrl<char>;

HttpUrlW ParseUrl(std::wstring_view url);
HttpUrlA ParseUrl(std::string_view url);

// The number at the start of `text` as the C atoi reads it (leading blanks, a sign,
// digits; 0 without digits), clamped to the 64-bit range.
std::int64_t AtoiPrefix(std::string_view text);
