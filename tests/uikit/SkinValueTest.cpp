// Attribute values and the text markup: the parsing that every skin file goes through.
#include <gtest/gtest.h>

#include "uikit/SkinValue.h"
#include "uikit/TextMarkup.h"

namespace {

using ui::Color;
using ui::Rect;

// Six hex digits gain alpha 0xFF, surrounding spaces and lowercase are accepted, and "0x" works
// like "#". Three digits, no prefix, non-hex digits, empty text and nine digits are rejected.
TEST(SkinValue, ColoursAcceptTheSkinSpellingsAndRejectTheRest) {
  const struct {
    const wchar_t* text;
    std::optional<std::uint32_t> argb;
  } cases[] = {
      {L"#FF31304E", 0xFF31304Eu},   {L"#00FFFFFF", 0x00FFFFFFu},  {L"#9966FF", 0xFF9966FFu},
      {L" #ff010024 ", 0xFF010024u}, {L"0xFFC3DBFF", 0xFFC3DBFFu}, {L"#FFF", std::nullopt},
      {L"FF000000", std::nullopt},   {L"#GG000000", std::nullopt}, {L"", std::nullopt},
      {L"#FF0000001", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = ui::ParseColor(c.text);
    // Stops at the first case whose success differs, so *c.argb is read only when both sides hold
    // a value.
    ASSERT_EQ(parsed.has_value(), c.argb.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->argb, *c.argb) << c.text;
    }
  }
}

// Leading spaces are skipped, digits are read up to the first non-digit, no digits give 0, and
// values outside int clamp to its limits.
TEST(SkinValue, IntegersReadLikeWtoi) {
  const struct {
    const wchar_t* text;
    int value;
  } cases[] = {{L"42", 42},
               {L" 7x", 7},
               {L"-3", -3},
               {L"abc", 0},
               {L"", 0},
               {L"+5", 5},
               {L"99999999999", 2147483647},
               {L"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ui::ParseInt(c.text), c.value) << c.text;
  }
  EXPECT_EQ(ui::ParseRect(L"10,270,640,290"), (Rect{10, 270, 640, 290}));
  // Fields that are missing stay 0: "30,0" sets only left and top.
  EXPECT_EQ(ui::ParseRect(L"30,0"), (Rect{30, 0, 0, 0}));
}

TEST(SkinValue, ImageReferencesWithAndWithoutDestination) {
  const auto plain = ui::ParseImageRef(L"img\\background_image.png");
  // Backslashes in the file name become forward slashes, whether the name stands bare or sits
  // inside file='...'.
  EXPECT_EQ(plain.file, L"img/background_image.png");
  EXPECT_FALSE(plain.dest.has_value());

  const auto placed = ui::ParseImageRef(L"file='img\\checked.png' dest='0,8,14,22'");
  EXPECT_EQ(placed.file, L"img/checked.png");
  ASSERT_TRUE(placed.dest.has_value());
  EXPECT_EQ(*placed.dest, (Rect{0, 8, 14, 22}));

  // Values may be in single or double quotes; source is optional and is dereferenced here, while
  // corner is compared directly.
  const auto full = ui::ParseImageRef(L"file=\"a.png\" source='1,2,3,4' corner='2,2,2,2'");
  EXPECT_EQ(full.file, L"a.png");
  EXPECT_EQ(*full.source, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(full.corner, (Rect{2, 2, 2, 2}));
}

TEST(TextMarkup, ColourRunsAndStylesBecomeRunsOverThePlainText) {
  const auto m = ui::ParseMarkup(L"I've read {c #9966FF}License {b}Agreement{/b}{/c}!");
  EXPECT_EQ(m.text, "I've read License Agreement!");
  ASSERT_EQ(m.runs.size(), 2u);
  EXPECT_EQ(m.text.substr(m.runs[0].begin, m.runs[0].end - m.runs[0].begin), "License ");
  EXPECT_EQ(m.runs[0].color->argb, 0xFF9966FFu);
  EXPECT_FALSE(m.runs[0].bold);
  EXPECT_EQ(m.text.substr(m.runs[1].begin, m.runs[1].end - m.runs[1].begin), "Agreement");
  EXPECT_TRUE(m.runs[1].bold);
  EXPECT_EQ(m.runs[1].color->argb, 0xFF9966FFu);
}

TEST(TextMarkup, OffsetsAreBytesOfTheUtf8Text) {
  // Arabic text before the run: the run must start after the multi-byte characters.
  const auto m = ui::ParseMarkup(L"\u0644\u0642\u062f {c #9966FF}BRAND{/c}");
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_EQ(m.text.substr(m.runs[0].begin, m.runs[0].end - m.runs[0].begin), "BRAND");
}

TEST(TextMarkup, UnknownOrBrokenTagsStayText) {
  const struct {
    const wchar_t* source;
    const char* text;
    std::size_t runs;
  } cases[] = {
      {L"{x}y", "{x}y", 0},                  // unknown tag
      {L"a {c #9966FF}b", "a b", 1},         // unclosed run ends with the text
      {L"a{/c}b", "ab", 0},                  // stray close tag dropped
      {L"50% {of}", "50% {of}", 0},          // ordinary braces
      {L"open { brace", "open { brace", 0},  // no closing brace
      {L"{c nocolour}x{/c}", "x", 0},        // colour that does not parse: plain
  };
  // Unknown tags and unmatched braces stay literal, while known tags lose their markup even when
  // they cannot make a run.
  for (const auto& c : cases) {
    const auto m = ui::ParseMarkup(c.source);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.runs.size(), c.runs);
  }
}

}  // namespace
