/*
 * Maps a text-table section name to its BCP 47 tag by exact, case-sensitive comparison over a
 * fixed list; any other name, including one differing only in case, gives an empty tag.
 */
#include "common/LanguageTag.h"

std::string LanguageTagOf(std::wstring_view languageName) {
  static const struct {
    const wchar_t* name;
    const char* tag;
  } kTags[] = {
      {L"Arabic", "ar"},  {L"Chinese", "zh-CN"}, {L"ChineseTW", "zh-TW"}, {L"English", "en"},
      {L"French", "fr"},  {L"German", "de"},     {L"Hebrew", "he"},       {L"Indonesian", "id"},
      {L"Italian", "it"}, {L"Japanese", "ja"},   {L"Korean", "ko"},       {L"Portuguese", "pt"},
      {L"Russian", "ru"}, {L"Spanish", "es"},    {L"Swedish", "sv"},      {L"Thai", "th"}};
  for (const auto& t : kTags) {
    if (languageName == t.name) {
      return t.tag;
    }
  }
  return {};
}
