#include "platform/WebScheme.h"

namespace platform {
namespace {

template <typename Char>
bool MatchesAt(std::basic_string_view<Char> text, std::size_t at, std::string_view lower) {
  // Callers pass `at` no larger than text.size(), so the subtraction cannot wrap. Only ASCII A-Z
  // are folded, so `lower` must be lower-case ASCII.
  if (text.size() - at < lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lower.size(); ++i) {
    Char c = text[at + i];
    if (c >= Char('A') && c <= Char('Z')) {
      c = static_cast<Char>(c - Char('A') + Char('a'));
    }
    if (c != static_cast<Char>(lower[i])) {
      return false;
    }
  }
  return true;
}

template <typename Char>
WebScheme Leading(std::basic_string_view<Char> address, std::size_t& prefixLength) {
  prefixLength = 0;
  if (MatchesAt(address, 0, "http://")) {
    prefixLength = 7;
    return WebScheme::kHttp;
  }
  if (MatchesAt(address, 0, "https://")) {
    prefixLength = 8;
    return WebScheme::kHttps;
  }
  return WebScheme::kNone;
}

template <typename Char>
std::size_t Find(std::basic_string_view<Char> text, bool secure) {
  const std::string_view prefix = secure ? "https://" : "http://";
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (MatchesAt(text, at, prefix)) {
      return at;
    }
  }
  return std::basic_string_view<Char>::npos;
}

}  // namespace

WebScheme LeadingWebScheme(std::string_view address, std::size_t& prefixLength) {
  return Leading(address, prefixLength);
}

WebScheme LeadingWebScheme(std::wstring_view address, std::size_t& prefixLength) {
  return Leading(address, prefixLength);
}

std::size_t FindWebScheme(std::string_view text, bool secure) {
  return Find(text, secure);
}

std::size_t FindWebScheme(std::wstring_view text, bool secure) {
  return Find(text, secure);
}

}  // namespace platform
