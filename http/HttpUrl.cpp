/*
 * Splits an address into host, port, path and an https flag through one template for wide and
 * narrow text, and reads a leading integer the way atoi does. The host splitter works on narrow
 * UTF-8, so wide hosts pass through Narrow and then Widen around it.
 */
#include "http/HttpUrl.h"

#include <limits>
#include <type_traits>

#include "platform/HostPort.h"
#include "platform/TextConvert.h"
#include "platform/WebScheme.h"

namespace {

// Skips blanks (space, and tab through carriage return), takes one sign, then adds digits; once
// another digit would pass the 64-bit maximum, the value stays at that maximum. For example, "
// -12x" gives -12 and "abc" gives 0.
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
    // Comparing against (kMax - digit) / 10 before multiplying keeps value * 10 + digit inside the
    // range.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

std::string Narrow(std::string_view text) {
  return std::string(text);
}

std::string Narrow(std::wstring_view text) {
  return platform::WideToUtf8(text);
}

template <typename Char>
std::basic_string<Char> Widen(const std::string& text) {
  if constexpr (std::is_same_v<Char, char>) {
    return text;
  } else {
    return platform::Utf8ToWide(text);
  }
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
  const View host = rest.substr(0, slash);
  std::string name;
  if (host.empty()) {
    // No host: nothing to split, and nothing to connect to.
  } else if (platform::SplitHostPort(Narrow(host), out.port, name, out.port)) {
    out.host = Widen<Char>(name);
  } else {
    // Text the splitter refuses keeps its name before the first ":" and no port, so the
    // request fails at its connection.
    out.host.assign(host.substr(0, host.find(Char(':'))));
    out.port = 0;
  }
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
