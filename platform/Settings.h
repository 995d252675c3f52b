// The settings record carried by the executable (resource SETTINGS 1): UTF-8 INI text,
// section [Settings]. It holds what a product maker sets per build: service host names,
// analytics identifiers and secrets, the extra trusted CA file. The resource tool replaces
// it in a built executable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/IniText.h"

namespace platform {

inline constexpr std::uint32_t kSettingsRecordId = 1;

class SettingsRecord {
 public:
  SettingsRecord() = default;
  static SettingsRecord Parse(std::span<const std::uint8_t> utf8Ini);

  // The value of `key` in [Settings] (case-sensitive), or `fallback` when absent.
  std::string Get(std::string_view key, std::string_view fallback = {}) const;

 private:
  IniSection m_values;
};

// The settings record of the running executable, read on first use.
const SettingsRecord& OwnSettings();

}  // namespace platform
