#include "http/HttpUrl.h"

#include <limits>

#include "platform/WebScheme.h"

namespace {

template <typename Char>
std::int64_t AtoiPrefixOf(std::basic_string_view<Char> text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == Char(' ') || (text[i] >= Char('\t') && text[i] <= Char('\r')))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) {
    negative = text[i] == Char('-');
    ++i;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
    const int digit = static_cast<int>(text[i] - Char('0'));
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

template <typename Char>
BasicHttpUrl<Char> Parse(std::basic_string_view<Char> url) {
  using View = std::basic_string_view<Char>;
  BasicHttpUrl<Char> out;
  View rest = url;
  if (const auto at = platform::FindWebScheme(url, false); at != View::npos) {
    rest = url.substr(at + 7);
  } else if (const auto sat = platform::FindWebScheme(url, true); sat != View::npos) {
    out.port = 443;
    out.httpsPrefix = true;
    rest = url.substr(sat + 8);
  }
  const auto slash = rest.find(Char('/'));
  View host = rest.substr(0, slash);
  if (const auto colon = host.find(Char(':')); colon != View::npos) {
    const std::int64_t port = AtoiPrefixOf(host.substr(colon + 1));
    out.port = port >= 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    host = host.substr(0, colon);
  }
  out.host.assign(host);
  if (slash != View::npos) {
    out.path.assign(rest.substr(slash));
  }
  return out;
}

}  // namespace

HttpUrlW ParseUrl(std::wstring_view url) {
  return Parse(url);
}

HttpUrlA ParseUrl(std::string_view url) {
  return Parse(url);
}

std::int64_t AtoiPrefix(std::string_view text) {
  return AtoiPrefixOf(text);
}
