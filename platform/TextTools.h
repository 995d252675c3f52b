// Small text helpers that several parts of the setup need with the same rules: trimming,
// comparing without case, and bytes (a digest) as hexadecimal text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `text` without the characters of `blanks` at either end; empty when it holds nothing else.
std::string_view Trim(std::string_view text, std::string_view blanks);
std::wstring_view Trim(std::wstring_view text, std::wstring_view blanks);

// `text` with ASCII A-Z made a-z; other bytes (UTF-8 sequences among them) as they are.
std::string LowerAscii(std::string_view text);

// Equal when compared letter by letter with ASCII A-Z taken as a-z; other bytes (UTF-8
// sequences among them) compare as they are.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Whether `text` starts with `prefix`, compared as EqualsNoCase does.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Equal when compared character by character through the C library's towlower, so letters
// outside ASCII fold as the locale says.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

// Two lower-case hexadecimal digits a byte, in order ("0f2c..." for a digest).
std::string LowerHex(const unsigned char* bytes, std::size_t size);

}  // namespace platform
