#include "tools/pack/MakerFile.h"

#include <gtest/gtest.h>

#include "platform/TextConvert.h"
#include "tools/pack/ChannelTables.h"

namespace {

// The maker file as a maker writes it, comments and all.
constexpr const char* kMaker =
    "[Product]\n"
    "Name=Vexmora Voxalune       ; STR_PRODUCT_NAME and the analytics title\n"
    "Brand=Vexmora\n"
    "Folder=Vexmora Voxalune\n"
    "Executable=Voxalune.exe\n"
    "Payload=payload\n"
    "Version=1.2.0\n"
    "RunAsAdmin=0\n"
    "Icon=icon.png\n"
    "[Release]\n"
    "BaseUrl=https://download.example.com/voxalune   ; where OUTDIR/www/ will be served\n"
    "Mirrors=https://m1.example.com/v/ http://127.0.0.1:8080/v\n"
    "SigningKey=maker.pem\n"
    "Setup=\n"
    "Settings=\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(MakerFile, ReadsTheMakersValues) {
  pack::MakerFile m;
  std::string error;
  ASSERT_TRUE(pack::ParseMakerFile(kMaker, m, error)) << error;
  EXPECT_EQ(m.name, "Vexmora Voxalune");
  EXPECT_EQ(m.baseUrl, "https://download.example.com/voxalune/");
  EXPECT_EQ(m.mirrors,
            (std::vector<std::string>{"https://m1.example.com/v/", "http://127.0.0.1:8080/v/"}));
  EXPECT_FALSE(m.runAsAdmin);
  EXPECT_EQ(m.icon, "icon.png");
  EXPECT_TRUE(m.setup.empty());
  // Plain http to the IPv6 loopback address too.
  ASSERT_TRUE(pack::ParseMakerFile(
      Replace(kMaker, "http://127.0.0.1:8080/v", "http://[::1]:8080/v"), m, error))
      << error;
}

TEST(MakerFile, RefusesBadValuesWithTheirReason) {
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {Replace(kMaker, "Name=Vexmora Voxalune ", "Name= "), "Name= is missing"},
      {Replace(kMaker, "SigningKey=maker.pem", ""), "SigningKey= is missing"},
      {Replace(kMaker, "Folder=Vexmora Voxalune", "Folder=a/b"), "Folder="},
      {Replace(kMaker, "Executable=Voxalune.exe", "Executable=../x"), "Executable="},
      {Replace(kMaker, "RunAsAdmin=0", "RunAsAdmin=yes"), "RunAsAdmin="},
      {Replace(kMaker, "https://download.example.com/voxalune", "http://download.example.com/"),
       "not https"},
      {Replace(kMaker, "https://download.example.com/voxalune", "ftp://x/"), "not https"},
      {Replace(kMaker, "https://download.example.com/voxalune", "https:///x"), "names no host"},
      {Replace(kMaker, "https://download.example.com/voxalune", "https://x:99999/"),
       "names no host"},
      {Replace(kMaker, "https://download.example.com/voxalune", "https://u:p@x/"), "user name"},
      {Replace(kMaker, "http://127.0.0.1:8080/v", "http://127.0.0.1.example.com/v"), "Mirrors="},
  };
  for (const Case& c : cases) {
    pack::MakerFile m;
    std::string error;
    EXPECT_FALSE(pack::ParseMakerFile(c.text, m, error)) << c.why;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST(ChannelTables, AddressTableNamesTheInstallerAndItsMirrors) {
  pack::MakerFile m;
  std::string error;
  ASSERT_TRUE(pack::ParseMakerFile(kMaker, m, error)) << error;
  EXPECT_EQ(pack::InstallerFileName(m), "Vexmora-Voxalune-1.2.0-installer");
  const auto table = pack::AddressTable(m);
  ASSERT_TRUE(platform::HasUtf16LeBom(table));
  const std::string text =
      platform::WideToUtf8(platform::Utf16LeToWide(std::span(table).subspan(2)));
  const std::string down = "https://download.example.com/voxalune/Vexmora-Voxalune-1.2.0-installer";
  EXPECT_NE(text.find("[CommonUrl]\r\nSTR_DOWN_URL=" + down + "\r\nSTR_DOWN_URL_X64=" + down),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("STR_DOWN_MIRRORS=https://m1.example.com/v/Vexmora-Voxalune-1.2.0-installer "
                      "http://127.0.0.1:8080/v/Vexmora-Voxalune-1.2.0-installer\r\n"),
            std::string::npos)
      << text;
}

TEST(ChannelTables, ProductTableKeepsOtherKeys) {
  pack::MakerFile m;
  std::string error;
  ASSERT_TRUE(pack::ParseMakerFile(kMaker, m, error)) << error;
  const auto current = platform::WideToUtf16Le(
      L"[PRODUCT]\r\nSTR_PID=96\r\nSTR_EXE_NAME=old.exe\r\nSTR_RUN_AS_ADMIN=1\r\n", true);
  const auto table = pack::ProductTable(current, m);
  const std::string text =
      platform::WideToUtf8(platform::Utf16LeToWide(std::span(table).subspan(2)));
  for (const char* line : {"STR_PID=96\r\n", "STR_EXE_NAME=Voxalune.exe\r\n",
                           "STR_RUN_AS_ADMIN=0\r\n", "STR_DIR1_NAME=Vexmora Voxalune\r\n",
                           "STR_PRODUCT_NAME=Vexmora Voxalune\r\n", "STR_BRAND_NAME=Vexmora\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
  }
}

TEST(ChannelTables, SettingsGetExactlyOneSigningKey) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"[Settings]\nA=1\nSigningPublicKey=old\nB=2\n",
       "[Settings]\nSigningPublicKey=K\nA=1\nB=2\n"},
      {"[Other]\nSigningPublicKey=x\n[Settings]\r\nSigningPublicKey = old\r\n",
       "[Other]\nSigningPublicKey=x\n[Settings]\r\nSigningPublicKey=K\n"},
      {"A=1", "[Settings]\nSigningPublicKey=K\nA=1\n"},
      {"", "[Settings]\nSigningPublicKey=K\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack::SettingsWithKey(c.in, "K"), c.out) << c.in;
  }
}

}  // namespace
