#include <gtest/gtest.h>

#include "common/LanguageChoice.h"
#include "platform/TextConvert.h"

namespace {

TEST(LanguageChoice, RegionsFallBackToTheirLanguageBeforeEnglish) {
  const LanguageRows shipped = {{1033, L"English"},    {2052, L"Chinese"}, {1028, L"ChineseTW"},
                                {1036, L"French"},     {1031, L"German"},  {3082, L"Spanish"},
                                {2070, L"Portuguese"}, {1025, L"Arabic"}};
  struct Case {
    std::uint16_t id;
    const wchar_t* name;  // empty: no row, English stays
  } cases[] = {
      {1033, L"English"},    {2057, L"English"},     // en_GB
      {1046, L"Portuguese"}, {2070, L"Portuguese"},  // pt_BR, pt_PT
      {2058, L"Spanish"},    {11274, L"Spanish"},    // es_MX, es_AR
      {1034, L"Spanish"},                            // es_ES with traditional sort
      {3084, L"French"},     {4108, L"French"},      // fr_CA, fr_CH
      {3079, L"German"},     {2055, L"German"},      // de_AT, de_CH
      {2052, L"Chinese"},    {4100, L"Chinese"},     // zh_CN, zh_SG
      {1028, L"ChineseTW"},  {3076, L"ChineseTW"},   // zh_TW, zh_HK
      {5124, L"ChineseTW"},                          // zh_MO
      {3073, L"Arabic"},                             // ar_EG
      {1043, L""},           {1037, L""},            // nl_NL, he_IL: not shipped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLanguageRow(c.id, shipped), c.name) << c.id;
  }
}

TEST(LanguageChoice, TheRowOfTheIdentifierWinsAndEmptyNamesCountAsAbsent) {
  // A list that ships Brazilian Portuguese of its own gives it to Brazil only.
  const LanguageRows both = {{1046, L"PortugueseBR"}, {2070, L"Portuguese"}};
  EXPECT_EQ(ChooseLanguageRow(1046, both), L"PortugueseBR");
  EXPECT_EQ(ChooseLanguageRow(2070, both), L"Portuguese");
  // Two rows of the language, neither exact: the smallest identifier.
  EXPECT_EQ(ChooseLanguageRow(0x0816, {{0x1416, L"B"}, {0x0416, L"A"}}), L"A");
  // An empty name is no row: the region falls back, a lone empty row gives nothing.
  EXPECT_EQ(ChooseLanguageRow(3082, {{3082, L""}, {2058, L"Mexico"}}), L"Mexico");
  EXPECT_EQ(ChooseLanguageRow(3082, {{3082, L""}}), L"");
  // Simplified and traditional Chinese never stand in for each other.
  EXPECT_EQ(ChooseLanguageRow(3076, {{2052, L"Chinese"}}), L"");
  EXPECT_EQ(ChooseLanguageRow(4100, {{1028, L"ChineseTW"}}), L"");
  EXPECT_EQ(ChooseLanguageRow(1033, {}), L"");
}

TEST(LanguageChoice, ALanguageIsDrawableOnlyWhereAFontCoversItsTag) {
  const auto onlyLatin = [](std::string_view tag) { return tag == "fr" || tag == "de"; };
  struct Case {
    const wchar_t* name;
    bool drawable;
  } cases[] = {
      {L"English", true},  // never judged, even where no tag is covered
      {L"French", true},  {L"Japanese", false},    {L"ChineseTW", false},
      {L"Arabic", false}, {L"PortugueseBR", true},  // no tag: not judged
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanDrawLanguage(c.name, onlyLatin), c.drawable) << platform::WideToUtf8(c.name);
  }
  // The tag asked for is the renderer's tag of the language.
  std::string asked;
  CanDrawLanguage(L"ChineseTW", [&](std::string_view tag) {
    asked = tag;
    return true;
  });
  EXPECT_EQ(asked, "zh-TW");
}

}  // namespace
