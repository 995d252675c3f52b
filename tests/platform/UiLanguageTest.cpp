/*
 * Checks how a locale name maps to a numeric UI language identifier, and which environment
 * variable supplies that name.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/UiLanguage.h"
#include "tests/support/ScopedEnv.h"

namespace {

// The encoding (".UTF-8") and modifier ("@euro") are ignored, and "-" works like "_". A bare
// language takes a default ("de" gives 1031), while the region picks between variants such as
// zh_CN and zh_TW. C, POSIX, empty and unknown names give 1033.
TEST(UiLanguage, MapsLocaleNamesToIdentifiers) {
  struct Case {
    const char* locale;
    std::uint16_t id;
  } cases[] = {
      {"en_US.UTF-8", 1033},
      {"de_DE.UTF-8", 1031},
      {"de", 1031},
      {"zh_CN.UTF-8", 2052},
      {"zh_TW", 1028},
      {"pt_BR.UTF-8", 1046},
      {"pt_PT", 2070},
      {"es_MX.UTF-8", 2058},
      {"es_ES@euro", 3082},
      {"ar_SA.UTF-8", 1025},
      {"ar_EG", 3073},
      {"he_IL", 1037},
      {"ja-JP", 1041},
      {"C", 1033},
      {"POSIX", 1033},
      {"C.UTF-8", 1033},
      {"", 1033},
      {"xx_YY", 1033},
      {"th_TH.UTF-8", 1054},
      {"sv_SE", 1053},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::LanguageIdFromLocale(c.locale), c.id) << c.locale;
  }
}

// Trace: LANGUAGE and LC_ALL are empty and skipped, so LC_MESSAGES fr_FR beats LANG and gives
// 1036. Next, LANGUAGE's first entry ja_JP gives 1041. Finally LANGUAGE and LC_MESSAGES are
// cleared, and LC_ALL ko_KR wins over LANG, giving 1042.
TEST(UiLanguage, FollowsTheGettextOrderOfVariables) {
  using testing_support::ScopedEnv;
  ScopedEnv language("LANGUAGE", "");
  ScopedEnv all("LC_ALL", "");
  ScopedEnv messages("LC_MESSAGES", "fr_FR.UTF-8");
  const ScopedEnv lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(platform::UserUiLanguageId(), 1036);
  language.Set("ja_JP:en_US");
  EXPECT_EQ(platform::UserUiLanguageId(), 1041);
  language.Set(nullptr);
  messages.Set(nullptr);
  all.Set("ko_KR.UTF-8");
  EXPECT_EQ(platform::UserUiLanguageId(), 1042);
}

}  // namespace
