// The small text helpers: only ASCII letters fold, and bytes of other scripts stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "platform/TextTools.h"

namespace {

TEST(TextTools, TrimFoldAndHex) {
  EXPECT_EQ(platform::Trim(" \t a b \t", " \t"), "a b");
  EXPECT_EQ(platform::Trim(" \t ", " \t"), "");
  EXPECT_EQ(platform::Trim(std::wstring_view(L"\r\nx\n"), L"\r\n"), L"x");

  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"CLOSE", "close", true},
      {"\xC3\x84", "\xC3\xA4", false},  // "Ä" and "ä": UTF-8 bytes compare as they are
      {"close", "closed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(platform::EqualsNoCase(c.a, c.b), c.equal);
  }
  EXPECT_TRUE(platform::StartsWithNoCase("HTTPS://x", "https://"));
  EXPECT_FALSE(platform::StartsWithNoCase("http", "https://"));
  EXPECT_TRUE(platform::EqualsNoCase(std::wstring_view(L"TRUE"), std::wstring_view(L"true")));

  EXPECT_EQ(platform::LowerAscii("HTTP://Ex.COM/\xC3\x84"), "http://ex.com/\xC3\x84");
  const unsigned char digest[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(platform::LowerHex(digest, sizeof digest), "000fa5ff");
}

}  // namespace
