/*
 * Shared text helpers: trimming returns views into the caller's text, case-insensitive comparison
 * folds each character through one lowering routine (ASCII for narrow text, towlower for wide),
 * and LowerHex spells bytes as hex digits.
 */
#include "platform/TextTools.h"

#include <algorithm>
#include <cwctype>

namespace platform {
namespace {

template <typename Char>
std::basic_string_view<Char> TrimOf(std::basic_string_view<Char> text,
                                    std::basic_string_view<Char> blanks) {
  // Example: "  ab " with blanks " " gives first 2 and last 3, so the view is substr(2, 2), "ab".
  // The result points into `text` and lives only as long as that text.
  const auto first = text.find_first_not_of(blanks);
  if (first == std::basic_string_view<Char>::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view Trim(std::string_view text, std::string_view blanks) {
  return TrimOf(text, blanks);
}

std::wstring_view Trim(std::wstring_view text, std::wstring_view blanks) {
  return TrimOf(text, blanks);
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), AsciiLower);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // ranges::equal returns false at once when the lengths differ, so "ab" and "abc" never compare
  // equal.
  return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) {
    return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
  });
}

std::string LowerHex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first: byte 0x0f gives "0f".
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace platform
