// The user's interface language as a Windows language identifier (the numbers the
// setup's language list is keyed by), taken from the locale environment.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Maps a locale name such as "de_DE.UTF-8", "pt-BR", "zh_TW@euro" or "ar" to its language
// identifier. "C", "POSIX", empty and unknown names give 1033 (English, United States).
std::uint16_t LanguageIdFromLocale(std::string_view locale);

// The first non-empty of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG, mapped
// through LanguageIdFromLocale.
std::uint16_t UserUiLanguageId();

}  // namespace platform
