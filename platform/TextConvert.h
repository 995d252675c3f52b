// Text conversions between the encodings the setup meets: UTF-8 (narrow text, the port's
// "ANSI" and "OEM" code pages), UTF-32 wide text (std::wstring on Linux) and UTF-16LE
// (the table files and the address table, with or without a byte-order mark).
//
// None of these depend on the C locale. Invalid input ends a conversion: the result holds
// what was converted before the first invalid sequence.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Decodes UTF-16LE bytes; a leading byte-order mark (FF FE) is skipped. An odd trailing
// byte is ignored.
std::wstring Utf16LeToWide(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> WideToUtf16Le(std::wstring_view text, bool withBom);

// True when the bytes start with the UTF-16LE byte-order mark.
bool HasUtf16LeBom(std::span<const std::uint8_t> bytes);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as "%XX", for a
// value inside an address (a query value, user information).
std::string PercentEncode(std::string_view text);

// A request target as it may stand in a request line: blanks, control bytes and bytes
// outside ASCII as "%XX"; everything else, "%" escapes included, as it is.
std::string EscapeRequestTarget(std::string_view target);

}  // namespace platform

// The user's "ANSI code page" is UTF-8 on Linux.
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
