// Whether the machine's fonts can draw a language: fontconfig's view of each installed
// font's language coverage.
#pragma once

#include <string_view>

namespace platform {

// True when at least one font fontconfig knows covers the language `tag` (a BCP 47 tag such
// as "ja" or "zh-TW"; fontconfig's own "zh-tw" spelling works as well). False when none
// does, or when fontconfig cannot be read at all.
bool FontsCoverLanguage(std::string_view tag);

}  // namespace platform
