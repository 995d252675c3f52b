/*
 * Builds the byte tables vexmora-pack places in the setup's channel build from a parsed MakerFile.
 * AddressTable and ProductTable render their lines through Utf16Table, so both come out UTF-16LE
 * with CR LF line ends. ProductTable starts from the table already in the setup and changes only
 * the maker's keys. SettingsWithKey works on UTF-8 text line by line and copies every line it does
 * not replace unchanged.
 */
#include "tools/pack/ChannelTables.h"

#include <utility>

#include "platform/IniText.h"
#include "platform/TextConvert.h"
#include "platform/TextTools.h"
#include "tools/pack/PayloadManifest.h"

namespace pack {
namespace {

std::vector<std::uint8_t> Utf16Table(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // Every line, the last one included, ends with CR LF.
    text += line + "\r\n";
  }
  return platform::WideToUtf16Le(platform::Utf8ToWide(text), true);
}

std::string_view Trim(std::string_view text) {
  return platform::Trim(text, " \t\r");
}

}  // namespace

std::string InstallerFileName(const MakerFile& maker) {
  // Example: folder "My App" and version "2.1" give "My-App-2.1-installer", since FileNamePart
  // turns the blank into a dash.
  return FileNamePart(maker.folder + "-" + maker.version) + "-installer";
}

std::vector<std::uint8_t> AddressTable(const MakerFile& maker) {
  const std::string file = InstallerFileName(maker);
  // baseUrl already ends with "/" (ParseMakerFile adds it), so plain concatenation gives the
  // installer's full address. The same address serves both the plain key and the X64 key.
  const std::string down = maker.baseUrl + file;
  std::vector<std::string> lines = {"; Written by vexmora-pack.", "[CommonUrl]",
                                    "STR_DOWN_URL=" + down, "STR_DOWN_URL_X64=" + down};
  if (!maker.mirrors.empty()) {
    std::string mirrors;
    for (const std::string& base : maker.mirrors) {
      // Each mirror base also ends with "/". Entries are joined with single blanks, and the first
      // one gets no leading blank.
      mirrors += (mirrors.empty() ? "" : " ") + base + file;
    }
    lines.push_back("STR_DOWN_MIRRORS=" + mirrors);
  }
  return Utf16Table(lines);
}

std::vector<std::uint8_t> ProductTable(std::span<const std::uint8_t> current,
                                       const MakerFile& maker) {
  // Drops the two-byte byte-order mark so it is not read as part of the first line.
  if (platform::HasUtf16LeBom(current)) {
    current = current.subspan(2);
  }
  platform::IniSection values =
      platform::ParseIniText(platform::Utf16LeToWide(current))[L"PRODUCT"];
  // STR_DIR2_NAME is always cleared. The other keys listed here take the maker's values, and keys
  // of current not listed here keep their values.
  const std::pair<const wchar_t*, std::string> set[] = {
      {L"STR_GA_TTTLE", maker.name},       {L"STR_PRODUCT_NAME", maker.name},
      {L"STR_DIR1_NAME", maker.folder},    {L"STR_DIR2_NAME", ""},
      {L"STR_EXE_NAME", maker.executable}, {L"STR_RUN_AS_ADMIN", maker.runAsAdmin ? "1" : "0"},
  };
  for (const auto& [key, value] : set) {
    values[key] = platform::Utf8ToWide(value);
  }
  // With no brand, any STR_BRAND_NAME the current table has stays as it was.
  if (!maker.brand.empty()) {
    values[L"STR_BRAND_NAME"] = platform::Utf8ToWide(maker.brand);
  }
  std::vector<std::string> lines = {"[PRODUCT]"};
  for (const auto& [key, value] : values) {
    lines.push_back(platform::WideToUtf8(key) + "=" + platform::WideToUtf8(value));
  }
  return Utf16Table(lines);
}

std::string SettingsWithKey(std::string_view text, std::string_view publicKey) {
  const std::string keyLine = "SigningPublicKey=" + std::string(publicKey) + "\n";
  std::string out;
  bool inSettings = false, placed = false;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line =
        text.substr(0, newline == std::string_view::npos ? text.size() : newline + 1);
    text.remove_prefix(line.size());
    // Comparisons use the line without its newline and outer blanks, while the line itself is
    // copied byte for byte.
    const std::string_view trimmed = Trim(line.substr(0, line.find('\n')));
    if (trimmed.starts_with('[')) {
      inSettings = trimmed == "[Settings]";
    } else if (inSettings) {
      const std::string_view key = Trim(trimmed.substr(0, trimmed.find('=')));
      // Any SigningPublicKey= line inside a [Settings] section is dropped, so the new key line is
      // the only one left there. Such a line in another section is kept.
      if (key == "SigningPublicKey" && trimmed.find('=') != std::string_view::npos) {
        continue;
      }
    }
    out += line;
    if (!line.ends_with('\n')) {
      out += '\n';
    }
    // The key line goes right after the first [Settings] header. Example:
    // "[Settings]\nSigningPublicKey=old\nX=1\n" becomes
    // "[Settings]\nSigningPublicKey=<key>\nX=1\n".
    if (inSettings && !placed && trimmed.starts_with('[')) {
      out += keyLine;
      placed = true;
    }
  }
  // With no [Settings] section, the section and its key line are put ahead of the whole text.
  return placed ? out : "[Settings]\n" + keyLine + out;
}

}  // namespace pack
