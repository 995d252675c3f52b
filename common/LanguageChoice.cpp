#include "common/LanguageChoice.h"

#include "common/LanguageTag.h"

namespace {

// A language identifier is the primary language in its low ten bits and the region (the
// sub-language) above them.
constexpr std::uint16_t kPrimaryMask = 0x3ff;
constexpr std::uint16_t kChinese = 0x04;

std::uint16_t PrimaryLanguage(std::uint16_t id) {
  return id & kPrimaryMask;
}

// Taiwan (0x0404), Hong Kong (0x0c04), Macao (0x1404) and the neutral traditional tag
// (0x7c04) write Chinese in its traditional script; the others in the simplified one.
bool IsTraditionalChinese(std::uint16_t id) {
  switch (id) {
    case 0x0404:
    case 0x0c04:
    case 0x1404:
    case 0x7c04:
      return true;
    default:
      return false;
  }
}

bool SameLanguage(std::uint16_t a, std::uint16_t b) {
  if (PrimaryLanguage(a) != PrimaryLanguage(b)) {
    return false;
  }
  return PrimaryLanguage(a) != kChinese || IsTraditionalChinese(a) == IsTraditionalChinese(b);
}

}  // namespace

std::wstring ChooseLanguageRow(std::uint16_t languageId, const LanguageRows& rows) {
  const auto exact = rows.find(languageId);
  if (exact != rows.end() && !exact->second.empty()) {
    return exact->second;
  }
  // The map is ordered, so the first match has the smallest identifier.
  for (const auto& [id, name] : rows) {
    if (!name.empty() && SameLanguage(id, languageId)) {
      return name;
    }
  }
  return {};
}

bool CanDrawLanguage(const std::wstring& languageName,
                     const std::function<bool(std::string_view tag)>& fontsCover) {
  if (languageName == L"English") {
    return true;
  }
  const std::string tag = LanguageTagOf(languageName);
  return tag.empty() || fontsCover(tag);
}
