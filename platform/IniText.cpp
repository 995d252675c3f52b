/*
 * Splits the text at line feeds, trims each line, and fills a map of sections to key-value maps,
 * with each entry going into the section opened last.
 */
#include "platform/IniText.h"

#include "platform/TextTools.h"

namespace platform {

std::wstring_view TrimIniBlanks(std::wstring_view text) {
  return Trim(text, L" \t\r\n\v\f");
}

IniDocument ParseIniText(std::wstring_view text) {
  IniDocument doc;
  std::wstring section;
  std::size_t pos = 0;
  // With `<=`, text ending in a line feed, or empty text, gets one extra empty line, which is then
  // skipped.
  while (pos <= text.size()) {
    auto end = text.find(L'\n', pos);
    if (end == std::wstring_view::npos) {
      end = text.size();
    }
    const std::wstring_view line = TrimIniBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == L';') {
      continue;
    }
    if (line.front() == L'[') {
      const auto close = line.find(L']');
      section.assign(
          line.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1));
      // Creates the section even when no keys follow, so an empty section still appears in the
      // document.
      doc[section];
      continue;
    }
    const auto eq = line.find(L'=');
    if (eq == std::wstring_view::npos) {
      continue;
    }
    doc[section][std::wstring(TrimIniBlanks(line.substr(0, eq)))] =
        std::wstring(TrimIniBlanks(line.substr(eq + 1)));
  }
  return doc;
}

}  // namespace platform
