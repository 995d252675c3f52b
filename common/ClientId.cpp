/*
 * Makes, formats, checks and keeps the analytics client identifier. LoadClientId creates the two
 * state keys in order and reuses a stored value that passes IsClientIdText. Otherwise it builds a
 * new one with NewClientGuid and FormatClientId and writes it back before returning it.
 */
#include "common/ClientId.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/StateStore.h"

namespace {

constexpr char kVendorKey[] = "vexmora";
constexpr char kDownloaderKey[] = "VexmoraDown";
constexpr char kValueName[] = "GUID";
constexpr std::size_t kReadLimit = 2048;

// Fills `buffer` from the kernel's random source; a failure leaves zeros behind, which
// still make a well-formed, if not unique, identifier.
void RandomBytes(std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so it is called until the buffer is full; zero or
  // any error other than EINTR stops early.
  while (got < size) {
    const ssize_t n = ::getrandom(buffer + got, size - got, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace

ClientGuid NewClientGuid() {
  std::uint8_t bytes[16] = {};
  RandomBytes(bytes, sizeof bytes);
  ClientGuid guid;
  // Bytes are joined big-endian: e.g. bytes 12 34 56 78 give data1 0x12345678.
  guid.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
               static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 in the top nibble of the third group, the variant in the top bits of byte 8.
  guid.data3 = static_cast<std::uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  std::memcpy(guid.data4.data(), bytes + 8, 8);
  // The top two bits of data4[0] become 10, keeping its low six bits.
  guid.data4[0] = static_cast<std::uint8_t>((guid.data4[0] & 0x3F) | 0x80);
  return guid;
}

std::string FormatClientId(const ClientGuid& g) {
  // The formatted text is 36 characters, which leaves room in the 40-byte buffer.
  char text[40] = {};
  std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
                static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

bool IsClientIdText(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

std::string LoadClientId(const std::string& stateFolder) {
  if (stateFolder.empty()) {
    return {};
  }
  const std::string vendor = stateFolder + kVendorKey + "/";
  // The parent key must exist before the child can be made; a failure at either level gives empty
  // text.
  if (CreateStateKey(vendor) == kStateKey_Failed) {
    return {};
  }
  const std::string key = vendor + kDownloaderKey + "/";
  const StateKeyDisposition disposition = CreateStateKey(key);
  if (disposition == kStateKey_Failed) {
    return {};
  }
  // A newly made key holds no value, so only an existing one is read; a missing, unreadable or
  // malformed value falls through to a new identifier.
  if (disposition == kStateKey_Existed) {
    std::string stored;
    if (ReadStateValue(key, kValueName, stored, kReadLimit) && IsClientIdText(stored)) {
      return stored;
    }
  }
  std::string id = FormatClientId(NewClientGuid());
  // A new identifier is returned only once stored, so a run never reports one that the next run
  // would not find.
  if (!WriteStateValue(key, kValueName, id)) {
    return {};
  }
  return id;
}
