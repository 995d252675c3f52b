// The analytics client identifier: one per machine (per user when not root), kept in the
// state store (system/StateStore.h) as the value "GUID" of the key "vexmora/VexmoraDown"
// below the state folder.
//
// The text has the five groups of a random GUID, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X
// %02X%02X": upper-case hexadecimal except the third group, which is lower case. A stored
// text is accepted when it is one or more letters, digits and hyphens, whatever its length
// and grouping; anything else is replaced by a new identifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct ClientGuid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
};

// A random GUID (version 4, RFC 4122 variant) from the kernel's random source.
ClientGuid NewClientGuid();
std::string FormatClientId(const ClientGuid& guid);
// One or more of [a-zA-Z0-9-], nothing else.
bool IsClientIdText(std::string_view text);

// Finds or makes the identifier below `stateFolder` (ending in "/"):
// - the key "vexmora/" is made when missing;
// - the key "vexmora/VexmoraDown/" newly made: a new identifier is stored and returned;
// - that key already there: its "GUID" value is returned when it passes IsClientIdText
//   (read up to 2048 bytes, cut at the first zero byte), else a new one replaces it;
// - a key that cannot be made or opened, or a new identifier that cannot be stored, gives
//   empty text, so every run of a machine without a working store reports no identifier
//   instead of a new one each time.
std::string LoadClientId(const std::string& stateFolder);
