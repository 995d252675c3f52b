// The language tag (BCP 47) of a section of the text table, for the text renderer: it picks
// the regional glyph forms and the faces made for the language's script.
#pragma once

#include <string>
#include <string_view>

// "Japanese" -> "ja", "Chinese" -> "zh-CN", "ChineseTW" -> "zh-TW", ...; an unknown name
// (a section the setup does not ship) gives an empty tag, which leaves the choice to the
// renderer.
std::string LanguageTagOf(std::wstring_view languageName);
