// The version record carried by an executable (resource VERSION 1): UTF-8 INI text with
//   [FixedFileInfo] FileVersion=a.b.c.d
//   [VarFileInfo]   Translation=040904b0
//   [040904b0]      FileDescription=..., FileVersion=..., ProductName=...
#pragma once

#include <string>

#include "platform/IniText.h"

namespace platform {

inline constexpr std::uint32_t kVersionRecordId = 1;

// Reads the version record of the executable at `path`; false when it has none.
bool ReadVersionRecord(const std::string& path, IniDocument& record);

}  // namespace platform
