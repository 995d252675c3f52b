/*
 * Builds the product description, the address table and every user-visible text for one install
 * folder, in the language chosen for this user. Every outside read goes through the Environment,
 * so tests can swap any single source. Init runs the steps in a fixed order. The language comes
 * first, because the address suffix and the text section are keyed by it. The product table comes
 * next, since its values feed both the address suffix and the text placeholders. After Init, the
 * getters only look values up.
 */
#include "common/LanguageManager.h"

#include <sstream>
#include <utility>

#include "common/LanguageChoice.h"
#include "common/LanguageTag.h"
#include "log/Log.h"
#include "platform/FontCoverage.h"
#include "platform/ProfileReader.h"
#include "platform/ResourceBundle.h"
#include "platform/Settings.h"
#include "platform/TextConvert.h"
#include "platform/UiLanguage.h"
#include "system/SystemInfo.h"

namespace {

constexpr wchar_t kDefaultBrand[] = L"Vexmora";
constexpr char kDefaultProductServiceHost[] = "www.vexmora.invalid";

// These are the real sources: the executable's own resources, the user's interface language, the
// machine's architecture, the service host from the program's settings (with a built-in host as
// fallback) and the platform's font coverage.
LanguageManager::Environment DefaultEnvironment() {
  LanguageManager::Environment env;
  env.loadResource = [](std::string_view type, std::uint32_t id) {
    return platform::LoadOwnResource(type, id);
  };
  env.uiLanguageId = [] { return platform::UserUiLanguageId(); };
  env.isOs64Bit = [] { return IsOS64Bit(); };
  env.productServiceHost = [] {
    return platform::Utf8ToWide(
        platform::OwnSettings().Get("ProductServiceHost", kDefaultProductServiceHost));
  };
  env.fontsCoverLanguage = [](std::string_view tag) { return platform::FontsCoverLanguage(tag); };
  return env;
}

}  // namespace

// A function-local static, so the table is built once on the first call and returned by reference.
// Each LoadTextTable copies it and then edits the copy. The words PRODUCT, COLOR and BRAND inside
// these texts are placeholders that LoadTextTable replaces.
const LanguageManager::TextTable& LanguageManager::DefaultTexts() {
  static const TextTable kDefaultTexts = {
      {L"STR_INSTALL", L"Install"},
      {L"STR_BROWSE", L"Browse"},
      {L"STR_LISENCE", L"I've read and agreed to {c COLOR}BRAND License Agreement{/c}"},
      {L"STR_CUSTOMIZE_INSTALL", L"Customize Installation"},
      {L"STR_INSTALL_PATH", L"Installation Path"},
      {L"STR_SELECT_FOLDER", L"Select a location to install the program"},
      {L"STR_STORAGE", L"Insuficient storage. Storage required:"},
      {L"STR_PATH_INVALID", L"The installation path is invalid."},
      {L"STR_INSTALLING", L"Installing..."},
      {L"STR_HIDE", L"Hide"},
      {L"STR_MESSAGEBOX_TITLE", L"PRODUCT Setup"},
      {L"STR_NETWORK_ERROR", L"Network error. Please check your network settings."},
      {L"STR_OPERATE_TIP",
       L"Click Abort to cancel installation, Retry to try again, or Ignore to download via "
       L"browser."},
      {L"STR_SOFT_RUN",
       L"PRODUCT is running. Continuing installation will forcely quit the program. Are you "
       L"sure to install?"},
      {L"STR_CLOSE_TIP1", L"Are you sure you want to quit?"},
      {L"STR_CLOSE_TIP2", L"Installation is in progress. Are you sure you want to quit?"},
      {L"STR_START", L"Start\u00A0Now"},
      {L"STR_MB", L"MB"},
      {L"STR_INSTALL_FAILED",
       L"The installation could not be started. Click Retry to try again or Cancel to quit."},
      {L"STR_INSTALL_INCOMPLETE",
       L"The installation did not complete. Click Retry to run it again or Cancel to quit."},
      {L"STR_START_FAILED", L"PRODUCT could not be started."},

      // Message-box buttons and the failed check of the downloaded installer.
      {L"STR_BUTTON_OK", L"OK"},
      {L"STR_BUTTON_CANCEL", L"Cancel"},
      {L"STR_BUTTON_YES", L"Yes"},
      {L"STR_BUTTON_NO", L"No"},
      {L"STR_BUTTON_ABORT", L"Abort"},
      {L"STR_BUTTON_RETRY", L"Retry"},
      {L"STR_BUTTON_IGNORE", L"Ignore"},
      {L"STR_VERIFY_FAILED",
       L"The downloaded installer could not be verified. Click Retry to download it again."},

      // Why something failed: a line below a box's text. "{n}" is a status.
      {L"STR_REASON_NAME", L"The server's name could not be found."},
      {L"STR_REASON_CONNECT", L"The connection to the server failed."},
      {L"STR_REASON_PROXY", L"The proxy server cannot be reached."},
      {L"STR_REASON_PROXY_AUTH", L"The proxy server asks for a user name and password."},
      {L"STR_REASON_CERT_TRUST", L"The server's security certificate is not trusted."},
      {L"STR_REASON_CERT_DATE",
       L"The server's security certificate has expired or is not yet valid. Check your "
       L"computer's date and time."},
      {L"STR_REASON_CERT_HOST", L"The server's security certificate belongs to another website."},
      {L"STR_REASON_SECURE", L"No secure connection to the server could be made."},
      {L"STR_REASON_SERVER", L"The server refused the file (error {n})."},
      {L"STR_REASON_ANSWER", L"The server sent an answer that cannot be used."},
      {L"STR_REASON_CHANGED", L"The file changed on the server during the download."},
      {L"STR_REASON_STALLED", L"The download has made no progress for too long."},
      {L"STR_REASON_DISK_FULL", L"The disk is full."},
      {L"STR_REASON_FOLDER", L"The download folder cannot be written to."},
      {L"STR_REASON_SIGNATURE", L"The installer's signature was refused."},
      {L"STR_REASON_INSTALLER", L"The installer ended with error code {n}."},
      {L"STR_REASON_INSTALLER_ENDED", L"The installer stopped before it finished."},
  };
  return kDefaultTexts;
}

LanguageManager::LanguageManager() : LanguageManager(DefaultEnvironment()) {}

// Any function the caller left empty is taken from the defaults, so a test can replace just one
// source. Calling an empty std::function would throw std::bad_function_call.
LanguageManager::LanguageManager(Environment environment) : m_environment(std::move(environment)) {
  const Environment defaults = DefaultEnvironment();
  if (!m_environment.loadResource)
    m_environment.loadResource = defaults.loadResource;
  if (!m_environment.uiLanguageId)
    m_environment.uiLanguageId = defaults.uiLanguageId;
  if (!m_environment.isOs64Bit)
    m_environment.isOs64Bit = defaults.isOs64Bit;
  if (!m_environment.productServiceHost) {
    m_environment.productServiceHost = defaults.productServiceHost;
  }
  if (!m_environment.fontsCoverLanguage) {
    m_environment.fontsCoverLanguage = defaults.fontsCoverLanguage;
  }
}

// The domain tag and the right-to-left flag are reset before anything is read. A second Init
// therefore does not carry over the previous values, and a SetDomain call must come after Init to
// count.
void LanguageManager::Init(const std::wstring& folder) {
  m_strDomain.clear();
  m_bRightToLeft = false;
  m_strFolder = folder;
  InitCurrentLanguage();
  LoadProductInfo();
  LoadUrlTable();
  LoadTextTable();
  // GetDownloadUrl picks its key from isOs64Bit in the same way, so the key named in the log is
  // the one that was looked up.
  if (GetDownloadUrl().empty()) {
    // Every download would start with an empty address; say why once, plainly.
    LOG_INFO_W(L"the address table names no download address (%ls) for %ls",
               m_environment.isOs64Bit() ? L"STR_DOWN_URL_X64" : L"STR_DOWN_URL",
               m_strLanguage.c_str());
  }
}

// Only the first '=' splits a line, so "a=b=c" gives key "a" with value "b=c". A line without '='
// becomes a key with an empty value. Entries overwrite what the table already holds, which is how
// a text section overrides DefaultTexts.
void LanguageManager::ReadIniSection(const std::wstring& file, const std::wstring& section,
                                     TextTable& table) const {
  for (const std::wstring& entry : platform::ReadProfileSection(m_strFolder + file, section)) {
    const auto eq = entry.find(L'=');
    if (eq == std::wstring::npos) {
      table[entry] = L"";
    } else {
      table[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
}

// English is set first, so every path below that does not accept a row leaves it in place.
void LanguageManager::InitCurrentLanguage() {
  m_strLanguage = L"English";
  const std::uint16_t languageId = m_environment.uiLanguageId();
  const std::wstring id = std::to_wstring(languageId);
  LOG_INFO_W(L"Language Code:%ls", id.c_str());
  // The list's rows by identifier; a key that is no identifier in decimal is no row, and a
  // repeated key keeps its first value, as the profile reader reads it.
  LanguageRows rows;
  for (const std::wstring& entry :
       platform::ReadProfileSection(m_strFolder + L"language.ini", L"Language")) {
    const auto eq = entry.find(L'=');
    const std::wstring key = entry.substr(0, eq);
    // The key must be one to five digits before stoul runs, so stoul can neither throw nor
    // overflow (99999 at most). The value must then fit 16 bits and print back as the same text.
    // That rejects leading zeros: "0042" parses to 42, whose text "42" differs, so the row is
    // skipped. "70000" is skipped for exceeding 0xffff.
    if (eq == std::wstring::npos || key.empty() || key.size() > 5 ||
        key.find_first_not_of(L"0123456789") != std::wstring::npos) {
      continue;
    }
    const unsigned long number = std::stoul(key);
    if (number <= 0xffff && std::to_wstring(number) == key) {
      rows.emplace(static_cast<std::uint16_t>(number), entry.substr(eq + 1));
    }
  }
  const std::wstring name = ChooseLanguageRow(languageId, rows);
  if (name.empty()) {
    LOG_INFO_W(L"Language %ls is not shipped; using English", id.c_str());
  } else if (!CanDrawLanguage(name, m_environment.fontsCoverLanguage)) {
    // Its letters would come out as empty boxes.
    const std::wstring tag = platform::Utf8ToWide(LanguageTagOf(name));
    LOG_INFO_W(L"Language %ls: no installed font covers %ls; using English", name.c_str(),
               tag.c_str());
  } else {
    m_strLanguage = name;
  }
  // The flag follows the final choice. Arabic or Hebrew that fell back to English for lack of a
  // font is therefore laid out left to right.
  m_bRightToLeft = (m_strLanguage == L"Arabic" || m_strLanguage == L"Hebrew");
}

void LanguageManager::LoadProductInfo() {
  // No language section here: the product values, such as STR_PID and STR_PRODUCT_NAME, are the
  // same for every language.
  ReadIniSection(L"productInfo.ini", L"PRODUCT", m_mapProduct);
}

// Keys missing from the language's section of text.ini keep their English default. The three
// replacements then run in this order over every text, defaults included. A product name that
// itself contains COLOR or BRAND is therefore rewritten by the later passes too.
void LanguageManager::LoadTextTable() {
  m_mapTexts = DefaultTexts();
  ReadIniSection(L"text.ini", m_strLanguage, m_mapTexts);
  const std::wstring product = GetProductName();
  const std::wstring color = GetLicenseColor();
  const std::wstring brand = GetBrandName();
  for (auto& [key, text] : m_mapTexts) {
    ReplaceAll(text, L"PRODUCT", product);
    ReplaceAll(text, L"COLOR", color);
    ReplaceAll(text, L"BRAND", brand);
  }
}

// An empty token returns at once, because find would match at every position. Resuming after the
// inserted text keeps a replacement that contains the token from being matched again. For example,
// replacing "A" with "AA" in "A" gives "AA" and stops.
void LanguageManager::ReplaceAll(std::wstring& text, std::wstring_view token,
                                 std::wstring_view replacement) {
  if (token.empty()) {
    return;
  }
  std::size_t pos = 0;
  while ((pos = text.find(token, pos)) != std::wstring::npos) {
    text.replace(pos, token.size(), replacement);
    pos += replacement.size();
  }
}

LanguageManager::IniSections LanguageManager::ParseIniText(std::span<const std::uint8_t> bytes) {
  // A byte-swapped mark (FE FF) is skipped as well; the text is still read little-endian.
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    bytes = bytes.subspan(2);
  }
  return platform::ParseIniText(platform::Utf16LeToWide(bytes));
}

// If the resource is missing or empty, m_mapUrls is left as it was. The suffix is added to the
// three CommonUrl addresses before the language section is merged. So with STR_PID "12" in
// English, a common address gains "&pid=12&lang=English", while a non-empty per-language override
// of the same key replaces it and gets no suffix.
void LanguageManager::LoadUrlTable() {
  const std::vector<std::uint8_t> data =
      m_environment.loadResource(platform::kResTypeData, platform::kResIdAddressTable);
  if (data.empty()) {
    return;
  }
  IniSections sections = ParseIniText(data);
  // operator[] on the local map yields an empty section when CommonUrl is absent, so the common
  // addresses start out empty.
  m_mapUrls = sections[L"CommonUrl"];
  const std::wstring suffix = L"&pid=" + GetProductValue(L"STR_PID") + L"&lang=" + m_strLanguage;
  for (const wchar_t* key : {L"STR_LICENCE_URL", L"STR_INSTALL_URL", L"STR_DOWN_URLEX"}) {
    auto it = m_mapUrls.find(key);
    if (it != m_mapUrls.end()) {
      it->second += suffix;
    }
  }
  const auto language = sections.find(m_strLanguage);
  if (language == sections.end()) {
    return;
  }
  for (const auto& [key, value] : language->second) {
    if (!value.empty()) {
      m_mapUrls[key] = value;
    }
  }
}

std::wstring LanguageManager::GetText(const std::wstring& key) const {
  const auto it = m_mapTexts.find(key);
  return it == m_mapTexts.end() ? std::wstring() : it->second;
}

std::wstring LanguageManager::GetProductValue(const std::wstring& key) const {
  const auto it = m_mapProduct.find(key);
  return it == m_mapProduct.end() ? std::wstring() : it->second;
}

std::wstring LanguageManager::GetUrl(const std::wstring& key) const {
  const auto it = m_mapUrls.find(key);
  return it == m_mapUrls.end() ? std::wstring() : it->second;
}

std::wstring LanguageManager::GetProductName() const {
  return GetProductValue(L"STR_PRODUCT_NAME");
}

std::wstring LanguageManager::GetBrandName() const {
  const std::wstring brand = GetProductValue(L"STR_BRAND_NAME");
  return brand.empty() ? kDefaultBrand : brand;
}

std::wstring LanguageManager::GetLicenseColor() const {
  return GetProductValue(L"STR_LISENCE_COLOR");
}

std::wstring LanguageManager::GetGATitle() const {
  return GetProductValue(L"STR_GA_TTTLE");
}

std::wstring LanguageManager::GetExeName() const {
  return GetProductValue(L"STR_EXE_NAME");
}

std::wstring LanguageManager::GetInstallSubFolder() const {
  std::wstring folder;
  // STR_DIR1_NAME "Tools" with an empty STR_DIR2_NAME gives "Tools/". When both are empty the
  // result is "", and GetProductExePath is then the executable name alone.
  for (const wchar_t* key : {L"STR_DIR1_NAME", L"STR_DIR2_NAME"}) {
    const std::wstring part = GetProductValue(key);
    if (!part.empty()) {
      folder += part + L"/";
    }
  }
  return folder;
}

std::wstring LanguageManager::GetProductExePath() const {
  return GetInstallSubFolder() + GetExeName();
}

bool LanguageManager::IsRunAsAdmin() const {
  // An absent key reads as empty text, which is not "0", so a missing value also means run as
  // admin.
  return GetProductValue(L"STR_RUN_AS_ADMIN") != L"0";
}

std::wstring LanguageManager::GetDownloadUrl() const {
  return GetUrl(m_environment.isOs64Bit() ? L"STR_DOWN_URL_X64" : L"STR_DOWN_URL");
}

std::vector<std::wstring> LanguageManager::GetDownloadMirrors() const {
  std::vector<std::wstring> mirrors;
  // operator>> splits at any run of whitespace, so repeated blanks give no empty entries, and an
  // absent key gives an empty list.
  std::wistringstream words(GetUrl(L"STR_DOWN_MIRRORS"));
  for (std::wstring mirror; words >> mirror;) {
    mirrors.push_back(mirror);
  }
  return mirrors;
}

std::wstring LanguageManager::GetDownloadUrlEx() const {
  // m_strDomain is read at call time, so a SetDomain made after Init affects every later call to
  // the three address getters.
  return AppendCustom(GetUrl(L"STR_DOWN_URLEX"), m_strDomain);
}

std::wstring LanguageManager::GetLicenceUrl() const {
  return AppendCustom(GetUrl(L"STR_LICENCE_URL"), m_strDomain);
}

std::wstring LanguageManager::GetInstallUrl() const {
  return AppendCustom(GetUrl(L"STR_INSTALL_URL"), m_strDomain);
}

// The host is asked for on every call. Unlike the table addresses, this one is built here and
// never goes through AppendCustom.
std::wstring LanguageManager::GetCarouselUrl() const {
  return L"https://" + m_environment.productServiceHost() + L"/downloader/carousel?pid=" +
         GetProductValue(L"STR_PID") + L"&lang=" + m_strLanguage;
}

std::wstring LanguageManager::AppendCustom(const std::wstring& address, const std::wstring& tag) {
  if (address.empty()) {
    return {};
  }
  if (!tag.empty() && address.find(L"key=") != std::wstring::npos) {
    return address + L"&custom=" + tag;
  }
  return address;
}
