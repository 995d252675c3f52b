/*
 * Checks the three resources the setup reads before they are written into an executable, and
 * converts one of them where it can. CheckResource picks the check by type and id. Only the
 * address table may be rewritten in place, from UTF-8 to UTF-16LE; the settings record and the
 * language archive are just inspected. Any other type and id pass unchanged.
 */
#include "tools/rc/ResourceChecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/IniText.h"
#include "platform/ResourceBundle.h"
#include "platform/Signature.h"
#include "platform/TextConvert.h"
#include "platform/ZipArchive.h"

namespace rc {
namespace {

constexpr std::uint32_t kSettingsId = 1;

// Well-formed UTF-8 without NUL bytes (a UTF-16 text is full of them).
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the count of continuation bytes: 0xE2 (1110xxxx) needs two. A
    // stray continuation byte or a 0xF8-and-above lead falls through to 4 and fails.
    const std::size_t extra = c < 0x80             ? 0
                              : (c & 0xE0) == 0xC0 ? 1
                              : (c & 0xF0) == 0xE0 ? 2
                              : (c & 0xF8) == 0xF0 ? 3
                                                   : 4;
    // Since i < size, size - i - 1 never wraps; the test fails a sequence that would run past the
    // end of the text.
    if (c == 0 || extra == 4 || extra > text.size() - i - 1) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += extra + 1;
  }
  return true;
}

std::string_view AsText(const std::vector<std::uint8_t>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

bool CheckAddressTable(std::vector<std::uint8_t>& data, std::string& error, std::string* note) {
  // A big-endian mark is refused outright. A UTF-16LE mark goes on to the key check unchanged, and
  // anything else must be UTF-8, with its optional three-byte mark dropped, and is converted.
  if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    error = "the address table is UTF-16 big-endian; the setup reads UTF-16LE";
    return false;
  }
  if (!platform::HasUtf16LeBom(data)) {
    std::string_view text = AsText(data);
    if (text.starts_with("\xEF\xBB\xBF")) {
      text.remove_prefix(3);
    }
    if (!IsUtf8(text)) {
      error = "the address table is neither UTF-16LE with a byte-order mark nor UTF-8";
      return false;
    }
    data = platform::WideToUtf16Le(platform::Utf8ToWide(text), true);
    if (note != nullptr) {
      *note = "the address table was converted from UTF-8 to UTF-16LE";
    }
  }
  // The two-byte mark is skipped before decoding. The first section with a non-empty STR_DOWN_URL
  // or STR_DOWN_URL_X64 is enough to pass.
  const auto body = std::span<const std::uint8_t>(data).subspan(2);
  for (const auto& [section, values] : platform::ParseIniText(platform::Utf16LeToWide(body))) {
    for (const wchar_t* key : {L"STR_DOWN_URL", L"STR_DOWN_URL_X64"}) {
      const auto it = values.find(key);
      if (it != values.end() && !it->second.empty()) {
        return true;
      }
    }
  }
  error = "the address table names no download address (STR_DOWN_URL or STR_DOWN_URL_X64)";
  return false;
}

bool CheckSettings(const std::vector<std::uint8_t>& data, std::string& error) {
  const std::string_view text = AsText(data);
  if (!IsUtf8(text)) {
    error = "the settings record is not UTF-8 text (UTF-16 is not read)";
    return false;
  }
  const platform::IniDocument doc = platform::ParseIniText(platform::Utf8ToWide(text));
  const auto settings = doc.find(L"Settings");
  if (settings == doc.end()) {
    error = "the settings record has no [Settings] section";
    return false;
  }
  const auto key = settings->second.find(L"SigningPublicKey");
  if (key != settings->second.end() && !key->second.empty()) {
    // The key is tried with /dev/null as the file and an empty signature, and only kBadKey fails
    // the record. A missing or empty SigningPublicKey passes.
    const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto check = platform::VerifyFileSignature(platform::WideToUtf8(key->second), empty, {});
    if (empty >= 0) {
      ::close(empty);
    }
    if (check == platform::SignatureCheck::kBadKey) {
      error = "the settings record's SigningPublicKey is not a usable public key";
      return false;
    }
  }
  return true;
}

bool CheckLanguageArchive(const std::vector<std::uint8_t>& data, std::string& error) {
  std::set<std::string> names;
  // The callback only records each entry name and returns true to go on. The three needed files
  // must appear under exactly these names, at the top of the archive.
  const bool read = platform::ForEachZipEntry(
      data,
      [&names](const std::string& name, std::vector<std::uint8_t>&, std::string&) {
        names.insert(name);
        return true;
      },
      error);
  if (!read) {
    error = "the language archive is not a readable zip: " + error;
    return false;
  }
  for (const char* needed : {"language.ini", "text.ini", "productInfo.ini"}) {
    if (names.count(needed) == 0) {
      error = std::string("the language archive holds no ") + needed;
      return false;
    }
  }
  return true;
}

}  // namespace

bool CheckResource(std::string_view type, std::uint32_t id, std::vector<std::uint8_t>& data,
                   std::string& error, std::string* note) {
  if (type == platform::kResTypeData && id == platform::kResIdAddressTable) {
    return CheckAddressTable(data, error, note);
  }
  if (type == platform::kResTypeData && id == platform::kResIdLanguageArchive) {
    return CheckLanguageArchive(data, error);
  }
  if (type == platform::kResTypeSettings && id == kSettingsId) {
    return CheckSettings(data, error);
  }
  return true;
}

}  // namespace rc
