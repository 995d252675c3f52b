#include "tools/rc/ResourceChecks.h"

#include <gtest/gtest.h>

#include "platform/TextConvert.h"

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(ResourceChecks, AddressTableMustNameADownloadTheSetupCanRead) {
  const std::string utf8 = "[CommonUrl]\r\nSTR_DOWN_URL=https://h/ä.exe\r\n";
  struct Case {
    std::vector<std::uint8_t> data;
    bool ok;
    const char* message;  // the error, or the note when it passes
  } cases[] = {
      {platform::WideToUtf16Le(platform::Utf8ToWide(utf8), true), true, ""},
      {platform::WideToUtf16Le(L"[German]\r\nSTR_DOWN_URL_X64=https://h/a\r\n", true), true, ""},
      {Bytes(utf8), true, "converted from UTF-8"},
      {Bytes("\xEF\xBB\xBF" + utf8), true, "converted from UTF-8"},
      {platform::WideToUtf16Le(platform::Utf8ToWide(utf8), false), false, "neither"},
      {Bytes("\xFE\xFF"), false, "big-endian"},
      {Bytes("[CommonUrl]\nSTR_DOWN_URL=\nSTR_LICENCE_URL=https://h/\n"), false,
       "names no download address"},
      {Bytes("\xC3(bad"), false, "neither"},
  };
  for (auto& c : cases) {
    std::string error, note;
    EXPECT_EQ(rc::CheckResource("RCDATA", 107, c.data, error, &note), c.ok) << error;
    EXPECT_NE((c.ok ? note : error).find(c.message), std::string::npos) << error << note;
    if (c.ok) {
      EXPECT_TRUE(platform::HasUtf16LeBom(c.data));
    }
  }
  // After conversion the text is what the UTF-8 file said.
  auto data = Bytes(utf8);
  std::string error;
  ASSERT_TRUE(rc::CheckResource("RCDATA", 107, data, error));
  EXPECT_EQ(platform::WideToUtf8(platform::Utf16LeToWide(std::span(data).subspan(2))), utf8);
}

TEST(ResourceChecks, SettingsAndLanguageArchive) {
  struct Case {
    const char* type;
    std::uint32_t id;
    std::vector<std::uint8_t> data;
    const char* error;  // empty: accepted
  } cases[] = {
      {"SETTINGS", 1, Bytes("[Settings]\nTlsCaFile=\n"), ""},
      {"SETTINGS", 1, Bytes("TlsCaFile=\n"), "no [Settings]"},
      {"SETTINGS", 1, platform::WideToUtf16Le(L"[Settings]\r\n", true), "not UTF-8"},
      {"SETTINGS", 1, Bytes("[Settings]\nSigningPublicKey=bm90IGEga2V5\n"), "not a usable"},
      {"RCDATA", 105, Bytes("PK not really"), "not a readable zip"},
      {"RCDATA", 106, Bytes("anything"), ""},
      {"ICON", 101, Bytes("anything"), ""},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_EQ(rc::CheckResource(c.type, c.id, c.data, error), *c.error == '\0') << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
