// Which row of the language list serves the user's interface language. A pure decision: the
// caller reads the list and the identifier.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// The rows of the list ("language.ini", section Language): identifier to language name.
using LanguageRows = std::map<std::uint16_t, std::wstring>;

// The language name for the interface language `languageId` (a Windows language
// identifier), or an empty text when the list has nothing for it (the caller then keeps
// English). The row of the identifier itself wins; otherwise, as gettext falls back from
// "pt_BR" to "pt", a row of the same language in another region: Portuguese of Brazil takes
// the Portuguese row, Spanish of Mexico the Spanish one. Chinese is matched by its script as
// well: Singapore goes with the mainland (simplified), Hong Kong and Macao with Taiwan
// (traditional). Among several such rows the smallest identifier wins. Rows with an empty
// name count as absent.
std::wstring ChooseLanguageRow(std::uint16_t languageId, const LanguageRows& rows);

// Whether the texts of the language `languageName` can be drawn on this machine: English
// always can; another language can when `fontsCover` says an installed font covers its
// language tag (LanguageTagOf). A name without a tag is not judged and counts as drawable.
bool CanDrawLanguage(const std::wstring& languageName,
                     const std::function<bool(std::string_view tag)>& fontsCover);
