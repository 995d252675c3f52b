// The product description and every user-visible text, in the user's language.
//
// Filled by Init on the window thread during start-up and only read afterwards, so worker
// threads may read it without a lock. Lookups never insert and never fail: an absent key
// reads as an empty text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class LanguageManager {
 public:
  using TextTable = std::map<std::wstring, std::wstring>;
  using IniSections = std::map<std::wstring, TextTable>;

  // What the manager reads from the world. The defaults use the running executable's
  // resources and settings, the locale environment and the machine's architecture;
  // tests replace them.
  struct Environment {
    std::function<std::vector<std::uint8_t>(std::string_view type, std::uint32_t id)> loadResource;
    std::function<std::uint16_t()> uiLanguageId;
    std::function<bool()> isOs64Bit;
    // Host of the product-address service, which also serves the carousel configuration.
    std::function<std::wstring()> productServiceHost;
    // Whether an installed font covers a language tag ("ja", "zh-TW").
    std::function<bool(std::string_view tag)> fontsCoverLanguage;
  };

  LanguageManager();
  explicit LanguageManager(Environment environment);

  // Resets the domain tag and the right-to-left flag, remembers `folder` (ending in "/"),
  // then chooses the language and loads the product, address and text tables.
  void Init(const std::wstring& folder);

  void InitCurrentLanguage();
  void LoadProductInfo();
  void LoadUrlTable();
  void LoadTextTable();

  std::wstring GetText(const std::wstring& key) const;

  std::wstring GetProductName() const;
  std::wstring GetBrandName() const;  // "Vexmora" when the table's value is empty
  std::wstring GetLicenseColor() const;
  std::wstring GetGATitle() const;
  std::wstring GetExeName() const;
  std::wstring GetInstallSubFolder() const;  // "dir1/dir2/", parts skipped when empty
  std::wstring GetProductExePath() const;    // relative to the chosen install folder
  bool IsRunAsAdmin() const;                 // false only for exactly "0"
  int GetDownloadRatio() const { return 90; }
  int GetReadFileTimeout() const { return 1500; }

  std::wstring GetLanguage() const { return m_strLanguage; }
  bool IsRightToLeft() const { return m_bRightToLeft; }
  std::wstring GetDownloadUrl() const;
  std::wstring GetDownloadUrlEx() const;
  // STR_DOWN_MIRRORS split at blanks: further addresses of the installer; empty without it.
  std::vector<std::wstring> GetDownloadMirrors() const;
  std::wstring GetLicenceUrl() const;
  std::wstring GetInstallUrl() const;
  std::wstring GetCarouselUrl() const;

  void SetDomain(const std::wstring& tag) { m_strDomain = tag; }
  std::wstring GetDomain() const { return m_strDomain; }

  // Parses UTF-16LE INI bytes (byte-order mark optional) into sections of key/value pairs.
  static IniSections ParseIniText(std::span<const std::uint8_t> bytes);
  // `address` + "&custom=" + `tag` when the tag is set and the address holds "key=".
  static std::wstring AppendCustom(const std::wstring& address, const std::wstring& tag);
  // Replaces every `token`; the search resumes after each inserted replacement.
  static void ReplaceAll(std::wstring& text, std::wstring_view token,
                         std::wstring_view replacement);

  // The built-in English texts that every text table starts from.
  static const TextTable& DefaultTexts();

 private:
  std::wstring GetProductValue(const std::wstring& key) const;
  std::wstring GetUrl(const std::wstring& key) const;
  void ReadIniSection(const std::wstring& file, const std::wstring& section,
                      TextTable& table) const;

  Environment m_environment;
  TextTable m_mapTexts;
  TextTable m_mapUrls;
  TextTable m_mapProduct;
  std::wstring m_strFolder;
  std::wstring m_strLanguage = L"English";
  std::wstring m_strDomain;
  bool m_bRightToLeft = false;
};
