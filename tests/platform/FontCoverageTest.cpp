#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/FontCoverage.h"
#include "tests/support/TempDir.h"

namespace {

// fontconfig reads its configuration once per process: each case runs in a forked child
// whose FONTCONFIG_FILE names a configuration with only the fonts the case wants.
void ExpectCoverage(const std::filesystem::path& fontDir, const char* tag, bool covered) {
  testing_support::TempDir dir;
  const std::filesystem::path conf = dir / "fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << fontDir.string()
                      << "</dir><cachedir>" << (dir / "cache").string()
                      << "</cachedir></fontconfig>\n";
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        std::exit(platform::FontsCoverLanguage(tag) == covered ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << tag << " in " << fontDir;
}

TEST(FontCoverage, OnlyDejaVuCoversLatinAndCyrillicButNotJapaneseOrChinese) {
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
  if (!std::filesystem::exists(dejavu / "DejaVuSans.ttf")) {
    GTEST_SKIP() << "the DejaVu fonts are not installed (fonts-dejavu-core)";
  }
  struct Case {
    const char* tag;
    bool covered;
  } cases[] = {{"en", true},  {"fr", true},     {"ru", true},     {"ja", false},
               {"ko", false}, {"zh-CN", false}, {"zh-TW", false}, {"", false}};
  for (const auto& c : cases) {
    ExpectCoverage(dejavu, c.tag, c.covered);
  }
}

TEST(FontCoverage, ACjkFontCoversJapanese) {
  const std::filesystem::path cjk = "/usr/share/fonts/opentype/noto";
  if (!std::filesystem::exists(cjk / "NotoSansCJK-Regular.ttc")) {
    GTEST_SKIP() << "the Noto CJK fonts are not installed (fonts-noto-cjk)";
  }
  for (const char* tag : {"ja", "zh-TW", "zh-tw"}) {
    ExpectCoverage(cjk, tag, true);
  }
}

TEST(FontCoverage, NoFontsCoverNothing) {
  testing_support::TempDir empty;
  ExpectCoverage(empty.path(), "en", false);
}

}  // namespace
