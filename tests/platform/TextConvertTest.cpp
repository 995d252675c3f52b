/*
 * Checks the conversions between wide strings, UTF-8 and UTF-16LE. Text round-trips through each
 * encoding, with and without a byte order mark. An invalid sequence or lone surrogate ends the
 * output at the text decoded before it. The test also checks the byte-order-mark helpers, ASCII
 * text passing unchanged through the ANSI pair, and two percent-escaping rules.
 */
#include <gtest/gtest.h>

#include "platform/TextConvert.h"

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(TextConvert, Utf8RoundTrips) {
  // The cases cover empty, ASCII, a no-break space, Arabic, CJK, an emoji outside the Basic
  // Multilingual Plane (a surrogate pair in UTF-16, four bytes in UTF-8), and a full-width colon.
  const std::wstring cases[] = {L"",
                                L"ascii",
                                L"Start\u00A0Now",
                                L"\u0625\u0639\u062F\u0627\u062F",
                                L"\u5B89\u88C5",
                                L"\U0001F600 emoji",
                                L"\uFF1A\u79D2"};
  for (const auto& text : cases) {
    EXPECT_EQ(platform::Utf8ToWide(platform::WideToUtf8(text)), text);
    EXPECT_EQ(platform::Utf16LeToWide(platform::WideToUtf16Le(text, true)), text);
    EXPECT_EQ(platform::Utf16LeToWide(platform::WideToUtf16Le(text, false)), text);
  }
  // The full-width colon the log lines hold is three UTF-8 bytes.
  EXPECT_EQ(platform::WideToUtf8(L"\uFF1A"), "\xEF\xBC\x9A");
}

TEST(TextConvert, InvalidInputEndsTheConversion) {
  struct Case {
    std::string utf8;
    std::wstring expected;
  } cases[] = {
      {"ab\xFF"
       "cd",
       L"ab"},            // invalid lead byte
      {"ab\xC3", L"ab"},  // truncated sequence at the end
      {"ab\xC0\xAF"
       "cd",
       L"ab"},  // overlong "/"
      {"ab\xED\xA0\x80"
       "cd",
       L"ab"},  // encoded surrogate
      {"ab\xE4\xB8"
       "c",
       L"ab"},  // missing continuation byte
  };
  // Decoding stops at the first bad sequence, so every case yields "ab", and even valid text after
  // it, such as "cd", is dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToWide(c.utf8), c.expected) << c.utf8;
  }
  // After the FF FE mark come 'a', then the lone low surrogate DC00, then 'b'. The output stops
  // before the surrogate, giving "a".
  const std::vector<std::uint8_t> loneSurrogate = {0xFF, 0xFE, 'a', 0, 0x00, 0xDC, 'b', 0};
  EXPECT_EQ(platform::Utf16LeToWide(loneSurrogate), L"a");
  EXPECT_EQ(platform::WideToUtf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a");
}

TEST(TextConvert, Utf16ByteOrderMark) {
  EXPECT_EQ(platform::WideToUtf16Le(L"A", true), (std::vector<std::uint8_t>{0xFF, 0xFE, 'A', 0}));
  // Without a mark, the bytes are still read as little-endian. After the mark, the dangling odd
  // byte "B" is dropped, giving "A".
  EXPECT_EQ(platform::Utf16LeToWide(Bytes(std::string("A\0B\0", 4))), L"AB");
  EXPECT_EQ(platform::Utf16LeToWide(Bytes(std::string("\xFF\xFE"
                                                      "A\0B",
                                                      5))),
            L"A");
  EXPECT_TRUE(platform::HasUtf16LeBom(Bytes("\xFF\xFE")));
  EXPECT_FALSE(platform::HasUtf16LeBom(Bytes("\xFF")));
  EXPECT_EQ(AnsiToWide("com_zelto\r\n"), L"com_zelto\r\n");
  EXPECT_EQ(WideToAnsi(L"com_zelto"), "com_zelto");
}

// PercentEncode("a b/~é") trace: the blank becomes %20, "/" becomes %2F, "~" stays, and é's bytes
// C3 A9 become %C3%A9. EscapeRequestTarget keeps "/", "?", "=" and the existing "%20", and escapes
// the blank, é and DEL (7F).
TEST(TextConvert, PercentEscapes) {
  // A value inside an address: every byte but the unreserved ones.
  EXPECT_EQ(platform::PercentEncode("a b/~\xC3\xA9"), "a%20b%2F~%C3%A9");
  // A request target: only blanks, controls and bytes outside ASCII; "%" escapes stay.
  EXPECT_EQ(platform::EscapeRequestTarget("dir/a b%20\xC3\xA9?q=1\x7f"),
            "dir/a%20b%20%C3%A9?q=1%7F");
}

}  // namespace
