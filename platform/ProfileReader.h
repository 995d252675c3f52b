// A reader of INI files on disk that matches the rules of the desktop profile reader the
// setup's tables were written for: section and key names match case-insensitively,
// blanks (space, tab) around keys and values are removed, the first matching section is
// the one read. Files starting with the UTF-16LE byte-order mark are UTF-16LE; any other
// file is single-byte text (UTF-8 here).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// All entries of `section` as "key=value" strings in file order, blanks trimmed. Lines
// without '=' are returned as they stand. Empty when the file or section is missing.
std::vector<std::wstring> ReadProfileSection(const std::wstring& path, const std::wstring& section);

// The value of `key` in `section` (first occurrence), or `fallback` when absent.
std::wstring ReadProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& fallback);

// A profile larger than this is damage, and is read as a missing one.
inline constexpr std::size_t kMaxProfileSize = 16u << 20;

// Reads a whole profile (ReadRegularFile, SafeFiles.h): false when it cannot be opened or
// read, is no regular file, or is larger than kMaxProfileSize.
bool ReadWholeFile(const std::string& path, std::string& contents);

}  // namespace platform
