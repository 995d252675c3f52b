/*
 * Loads a profile as wide text, decoding UTF-16LE after its byte-order mark and UTF-8 otherwise,
 * then walks the lines of the first section whose name matches case-insensitively. The two public
 * readers share that walk and differ only in what each line becomes: every entry is collected, or
 * only the first value of one key is kept. A missing, unreadable or oversized file loads as empty
 * text and so yields nothing.
 */
#include "platform/ProfileReader.h"

#include <cwctype>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string_view>

#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"
#include "platform/TextTools.h"

namespace platform {
namespace {

std::wstring_view TrimProfileBlanks(std::wstring_view text) {
  return Trim(text, L" \t\r");
}

std::wstring LoadProfileText(const std::wstring& path) {
  std::string bytes;
  if (!ReadWholeFile(WideToUtf8(path), bytes)) {
    return {};
  }
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
  if (HasUtf16LeBom(raw)) {
    return Utf16LeToWide(raw);
  }
  std::string_view text(bytes);
  // A UTF-8 byte-order mark is dropped so it does not end up in front of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  return Utf8ToWide(text);
}

// Calls `onLine` with each trimmed line of the first section named `section`.
template <typename F>
void ForEachSectionLine(const std::wstring& path, const std::wstring& section, F onLine) {
  const std::wstring text = LoadProfileText(path);
  std::wstring_view rest(text);
  bool inSection = false;
  bool seen = false;
  while (!rest.empty()) {
    auto end = rest.find(L'\n');
    const std::wstring_view line =
        TrimProfileBlanks(rest.substr(0, end == std::wstring_view::npos ? rest.size() : end));
    // Without a final newline the last piece is the whole rest, which empties it and ends the
    // loop.
    rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.front() == L'[') {
      // The next header after the wanted section ends the walk; because seen stays true, a later
      // section with the same name is never read.
      if (inSection) {
        return;
      }
      const auto close = line.find(L']');
      const auto name = TrimProfileBlanks(
          line.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1));
      inSection = !seen && EqualsNoCase(name, section);
      seen = seen || inSection;
      continue;
    }
    // Blank lines and ';' comments are skipped, as are lines before the first header.
    if (inSection && !line.empty() && line.front() != L';') {
      onLine(line);
    }
  }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& contents) {
  return ReadRegularFile(path, kMaxProfileSize, contents) == ReadLimited::kOk;
}

std::vector<std::wstring> ReadProfileSection(const std::wstring& path,
                                             const std::wstring& section) {
  std::vector<std::wstring> entries;
  ForEachSectionLine(path, section, [&](std::wstring_view line) {
    const auto eq = line.find(L'=');
    if (eq == std::wstring_view::npos) {
      entries.emplace_back(line);
      return;
    }
    std::wstring entry(TrimProfileBlanks(line.substr(0, eq)));
    entry += L'=';
    entry += TrimProfileBlanks(line.substr(eq + 1));
    entries.push_back(std::move(entry));
  });
  return entries;
}

std::wstring ReadProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& fallback) {
  std::wstring result;
  bool found = false;
  ForEachSectionLine(path, section, [&](std::wstring_view line) {
    const auto eq = line.find(L'=');
    // Once found is set every later line is ignored, so a repeated key keeps its first value.
    if (found || eq == std::wstring_view::npos) {
      return;
    }
    if (EqualsNoCase(TrimProfileBlanks(line.substr(0, eq)), key)) {
      result = TrimProfileBlanks(line.substr(eq + 1));
      found = true;
    }
  });
  return found ? result : fallback;
}

}  // namespace platform
