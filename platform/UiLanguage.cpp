/*
 * Turns a locale string into a language number by normalising it and looking it up in a fixed
 * table, first by its full "ll_CC" name and then by its language part alone, with 1033 as the
 * fallback. UserUiLanguageId picks the locale text from the environment and hands it to
 * LanguageIdFromLocale.
 */
#include "platform/UiLanguage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// One table row: the normalised name compared exactly against NormaliseLocale's output, and the
// number returned for it.
struct LocaleRow {
  const char* name;  // "ll" or "ll_CC"
  std::uint16_t id;
};

// Full names first; a bare language code gives the language's main region.
constexpr LocaleRow kLocales[] = {
    {"en_US", 1033},  {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},  {"en_NZ", 5129},
    {"en_IE", 6153},  {"en_ZA", 7177},  {"en_IN", 16393}, {"en", 1033},     {"zh_CN", 2052},
    {"zh_SG", 4100},  {"zh_TW", 1028},  {"zh_HK", 3076},  {"zh_MO", 5124},  {"zh", 2052},
    {"fr_FR", 1036},  {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},  {"fr_LU", 5132},
    {"fr", 1036},     {"de_DE", 1031},  {"de_CH", 2055},  {"de_AT", 3079},  {"de_LU", 4103},
    {"de_LI", 5127},  {"de", 1031},     {"it_IT", 1040},  {"it_CH", 2064},  {"it", 1040},
    {"ja_JP", 1041},  {"ja", 1041},     {"ko_KR", 1042},  {"ko", 1042},     {"es_ES", 3082},
    {"es_MX", 2058},  {"es_AR", 11274}, {"es_CO", 9226},  {"es_CL", 13322}, {"es_PE", 10250},
    {"es_VE", 8202},  {"es_US", 21514}, {"es", 3082},     {"pt_PT", 2070},  {"pt_BR", 1046},
    {"pt", 2070},     {"ar_SA", 1025},  {"ar_IQ", 2049},  {"ar_EG", 3073},  {"ar_LY", 4097},
    {"ar_DZ", 5121},  {"ar_MA", 6145},  {"ar_TN", 7169},  {"ar_OM", 8193},  {"ar_YE", 9217},
    {"ar_SY", 10241}, {"ar_JO", 11265}, {"ar_LB", 12289}, {"ar_KW", 13313}, {"ar_AE", 14337},
    {"ar_BH", 15361}, {"ar_QA", 16385}, {"ar", 1025},     {"th_TH", 1054},  {"th", 1054},
    {"id_ID", 1057},  {"id", 1057},     {"sv_SE", 1053},  {"sv_FI", 2077},  {"sv", 1053},
    {"ru_RU", 1049},  {"ru", 1049},     {"he_IL", 1037},  {"he", 1037},     {"nl_NL", 1043},
    {"nl_BE", 2067},  {"nl", 1043},     {"pl_PL", 1045},  {"pl", 1045},     {"tr_TR", 1055},
    {"tr", 1055},     {"uk_UA", 1058},  {"uk", 1058},     {"cs_CZ", 1029},  {"cs", 1029},
    {"da_DK", 1030},  {"da", 1030},     {"fi_FI", 1035},  {"fi", 1035},     {"el_GR", 1032},
    {"el", 1032},     {"hu_HU", 1038},  {"hu", 1038},     {"nb_NO", 1044},  {"nn_NO", 2068},
    {"no", 1044},     {"vi_VN", 1066},  {"vi", 1066},     {"ms_MY", 1086},  {"ms", 1086},
    {"hi_IN", 1081},  {"hi", 1081},     {"fa_IR", 1065},  {"fa", 1065},     {"ro_RO", 1048},
    {"ro", 1048},     {"bg_BG", 1026},  {"bg", 1026},     {"sk_SK", 1051},  {"sk", 1051},
};

// "pt-BR.UTF-8@euro" -> "pt_BR"
std::string NormaliseLocale(std::string_view locale) {
  // Everything from the first '.' or '@' is dropped (codeset and modifier); npos keeps the whole
  // string.
  const auto cut = locale.find_first_of(".@");
  std::string name(locale.substr(0, cut));
  std::replace(name.begin(), name.end(), '-', '_');
  const auto underscore = name.find('_');
  // Letters up to and including the underscore are lowered and those after it raised, so "EN-gb"
  // becomes "en_GB". Without an underscore all are lowered, which is why "C" is matched below as
  // "c".
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(
        underscore != std::string::npos && i > underscore ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

}  // namespace

std::uint16_t LanguageIdFromLocale(std::string_view locale) {
  const std::string name = NormaliseLocale(locale);
  if (name.empty() || name == "c" || name == "posix") {
    return 1033;
  }
  for (const auto& row : kLocales) {
    if (name == row.name) {
      return row.id;
    }
  }
  // Second pass on the language part alone: "en_XX" has no row of its own, so "en" is tried and
  // its row's number returned. A name with no underscore is tried again unchanged.
  const std::string language = name.substr(0, name.find('_'));
  for (const auto& row : kLocales) {
    if (language == row.name) {
      return row.id;
    }
  }
  return 1033;
}

std::uint16_t UserUiLanguageId() {
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    // A variable that is unset or empty is skipped, as is one whose first entry is empty (":de"
    // gives an empty text), so the next variable in the list decides.
    if (value == nullptr || *value == '\0') {
      continue;
    }
    std::string_view text(value);
    text = text.substr(0, text.find(':'));
    if (!text.empty()) {
      return LanguageIdFromLocale(text);
    }
  }
  return 1033;
}

}  // namespace platform
