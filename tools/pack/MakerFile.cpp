/*
 * Reads the maker file's INI text into a MakerFile and rejects values the packer cannot use.
 * ParseMakerFile fetches each key through Value, which strips a trailing comment. It then checks
 * names and paths with the payload manifest's rules and every release address with
 * CheckReleaseAddress. Addresses that pass are stored ending in "/" so a file name can be
 * appended. On failure error names the key, and out may already hold some of the fields.
 */
#include "tools/pack/MakerFile.h"

#include "platform/HostPort.h"
#include "platform/IniText.h"
#include "platform/TextConvert.h"
#include "tools/pack/PayloadManifest.h"

namespace pack {
namespace {

// The value without a trailing "<blanks>; comment".
std::string Value(const platform::IniDocument& doc, const wchar_t* section, const wchar_t* key) {
  // A missing section or key reads as empty, which ParseMakerFile treats the same as an absent
  // value.
  const auto s = doc.find(section);
  if (s == doc.end()) {
    return {};
  }
  const auto k = s->second.find(key);
  if (k == s->second.end()) {
    return {};
  }
  std::wstring_view value = k->second;  // trimmed: a ";" first is a comment after blanks
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == L';' && (i == 0 || value[i - 1] == L' ' || value[i - 1] == L'\t')) {
      value = value.substr(0, i);
      break;
    }
  }
  return platform::WideToUtf8(platform::TrimIniBlanks(value));
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1") {
    return true;
  }
  if (!host.starts_with("127.")) {
    return false;
  }
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

std::string FolderAddress(std::string url) {
  if (!url.ends_with('/')) {
    url += '/';
  }
  return url;
}

}  // namespace

bool CheckReleaseAddress(std::string_view url, std::string& error) {
  for (const unsigned char c : url) {
    // Blanks are refused along with control characters; AddressTable joins mirror addresses with
    // blanks.
    if (c <= 0x20 || c == 0x7f) {
      error = "the address '" + std::string(url) + "' holds a blank or a control character";
      return false;
    }
  }
  const bool https = url.starts_with("https://");
  if (!https && !url.starts_with("http://")) {
    error = "the address '" + std::string(url) + "' is not https";
    return false;
  }
  std::string_view authority = url.substr(https ? 8 : 7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) {
    error = "the address '" + std::string(url) + "' carries a user name";
    return false;
  }
  std::string host;
  std::uint16_t port = 0;
  // The scheme's default port, 443 or 80, applies when the authority gives none.
  if (!platform::SplitHostPort(authority, https ? 443 : 80, host, port)) {
    error = "the address '" + std::string(url) + "' names no host, or a malformed host or port";
    return false;
  }
  // Plain http passes only when the host is loopback.
  if (!https && !IsLoopbackHost(host)) {
    error = "the address '" + std::string(url) + "' is not https (plain http only to loopback)";
    return false;
  }
  return true;
}

bool ParseMakerFile(std::string_view text, MakerFile& out, std::string& error) {
  // A UTF-8 byte-order mark is dropped before the text is converted.
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  const platform::IniDocument doc = platform::ParseIniText(platform::Utf8ToWide(text));
  // Resetting out first means no field from an earlier call survives.
  out = MakerFile();
  struct Required {
    const wchar_t* section;
    const wchar_t* key;
    std::string* field;
  };
  // Keys are checked in this order, so the first missing or empty one is the one reported.
  for (const Required& r :
       {Required{L"Product", L"Name", &out.name}, Required{L"Product", L"Folder", &out.folder},
        Required{L"Product", L"Executable", &out.executable},
        Required{L"Product", L"Payload", &out.payload},
        Required{L"Product", L"Version", &out.version},
        Required{L"Release", L"BaseUrl", &out.baseUrl},
        Required{L"Release", L"SigningKey", &out.signingKey}}) {
    *r.field = Value(doc, r.section, r.key);
    if (r.field->empty()) {
      error = "[" + platform::WideToUtf8(r.section) + "] " + platform::WideToUtf8(r.key) +
              "= is missing or empty";
      return false;
    }
  }
  out.brand = Value(doc, L"Product", L"Brand");
  out.icon = Value(doc, L"Product", L"Icon");
  out.setup = Value(doc, L"Release", L"Setup");
  out.settings = Value(doc, L"Release", L"Settings");
  // Brand is optional, and an empty brand passes this check.
  for (const std::string* field : {&out.name, &out.brand, &out.version}) {
    if (!IsPlainText(*field)) {
      error = "[Product] Name, Brand and Version must not hold control characters";
      return false;
    }
  }
  std::string why;
  if (!CheckFolderName(out.folder, why)) {
    error = "[Product] Folder=: " + why;
    return false;
  }
  if (!CheckEntryPath(out.executable, why)) {
    error = "[Product] Executable=: " + why;
    return false;
  }
  const std::string admin = Value(doc, L"Product", L"RunAsAdmin");
  // An absent or empty RunAsAdmin means 0.
  if (admin != "" && admin != "0" && admin != "1") {
    error = "[Product] RunAsAdmin= must be 0 or 1, not '" + admin + "'";
    return false;
  }
  out.runAsAdmin = admin == "1";
  if (!CheckReleaseAddress(out.baseUrl, why)) {
    error = "[Release] BaseUrl=: " + why;
    return false;
  }
  out.baseUrl = FolderAddress(out.baseUrl);
  const std::string mirrors = Value(doc, L"Release", L"Mirrors");
  std::size_t pos = 0;
  while (pos < mirrors.size()) {
    std::size_t end = mirrors.find_first_of(" ,", pos);
    if (end == std::string::npos) {
      end = mirrors.size();
    }
    const std::string mirror = mirrors.substr(pos, end - pos);
    pos = end + 1;
    if (mirror.empty()) {
      continue;
    }
    if (!CheckReleaseAddress(mirror, why)) {
      error = "[Release] Mirrors=: " + why;
      return false;
    }
    // Each mirror is stored with a trailing "/", the same as baseUrl.
    out.mirrors.push_back(FolderAddress(mirror));
  }
  return true;
}

}  // namespace pack
