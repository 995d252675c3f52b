/*
 * Checks that ParseIniText turns wide INI text into a map from section name to a map of key to
 * value. The same two-section document is written in several forms: CRLF line ends, blanks around
 * names and values, comment and non-pair lines, a missing final newline and a repeated key. It
 * also checks how section headers are cut, how keys before any header are stored, and how a value
 * that holds "=" is split.
 */
#include <gtest/gtest.h>

#include "platform/IniText.h"

namespace {

TEST(IniText, ParsesTheTrickyForms) {
  struct Case {
    const wchar_t* name;
    const wchar_t* text;
  } cases[] = {
      {L"clean", L"[CommonUrl]\nSTR_A=http://a/?x=1\n[English]\nSTR_B=b\n"},
      {L"crlf", L"[CommonUrl]\r\nSTR_A=http://a/?x=1\r\n[English]\r\nSTR_B=b\r\n"},
      {L"blanks", L"  [CommonUrl]  \n\t STR_A \t= \thttp://a/?x=1  \n[English]\nSTR_B = b\n"},
      {L"comments",
       L"; comment\n[CommonUrl]\n;STR_A=no\nSTR_A=http://a/?x=1\nnot a pair\n"
       L"[English]\nSTR_B=b"},
      {L"repeat", L"[CommonUrl]\nSTR_A=old\nSTR_A=http://a/?x=1\n[English]\nSTR_B=b\n"},
  };
  for (const auto& c : cases) {
    const auto doc = platform::ParseIniText(c.text);
    ASSERT_TRUE(doc.contains(L"CommonUrl")) << c.name;
    EXPECT_EQ(doc.at(L"CommonUrl").at(L"STR_A"), L"http://a/?x=1") << c.name;
    EXPECT_EQ(doc.at(L"CommonUrl").size(), 1u) << c.name;
    EXPECT_EQ(doc.at(L"English").at(L"STR_B"), L"b") << c.name;
  }
}

TEST(IniText, SectionNamesAndOrphans) {
  // "top=1" comes before any header, so it lands in the section named "". "[Open" has no "]", so
  // the name is the rest of the line, "Open". "[x]y]" stops at the first "]", giving "x".
  const auto doc = platform::ParseIniText(L"top=1\n[ Spaced ]\na=1\n[Open\nb=2\n[x]y]\nc=3\n");
  EXPECT_EQ(doc.at(L"").at(L"top"), L"1");        // before the first section
  EXPECT_EQ(doc.at(L" Spaced ").at(L"a"), L"1");  // blanks inside brackets kept
  EXPECT_EQ(doc.at(L"Open").at(L"b"), L"2");      // no "]": rest of the line
  EXPECT_EQ(doc.at(L"x").at(L"c"), L"3");         // up to the first "]"
  EXPECT_FALSE(doc.contains(L"open"));            // exact, case-sensitive names
}

TEST(IniText, ValuesKeepFurtherEqualsSigns) {
  // Only the first "=" splits a line. "k = a=b=c " gives key "k" and trimmed value "a=b=c", and a
  // line that starts with "=" gives the empty key.
  const auto doc = platform::ParseIniText(L"[s]\nk = a=b=c \n=empty key\n");
  EXPECT_EQ(doc.at(L"s").at(L"k"), L"a=b=c");
  EXPECT_EQ(doc.at(L"s").at(L""), L"empty key");
}

}  // namespace
