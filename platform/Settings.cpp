/*
 * Reads the executable's embedded settings resource as UTF-8 INI text and answers lookups from its
 * [Settings] section, converting keys and values between UTF-8 and wide strings.
 */
#include "platform/Settings.h"

#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"

namespace platform {

SettingsRecord SettingsRecord::Parse(std::span<const std::uint8_t> utf8Ini) {
  SettingsRecord record;
  auto doc = ParseIniText(
      Utf8ToWide(std::string_view(reinterpret_cast<const char*>(utf8Ini.data()), utf8Ini.size())));
  record.m_values = std::move(doc[L"Settings"]);
  return record;
}

std::string SettingsRecord::Get(std::string_view key, std::string_view fallback) const {
  const auto it = m_values.find(Utf8ToWide(key));
  return it == m_values.end() ? std::string(fallback) : WideToUtf8(it->second);
}

const SettingsRecord& OwnSettings() {
  // A function-local static is built once per process, even with concurrent callers. Without the
  // resource the record is empty, so each Get returns its fallback.
  static const SettingsRecord settings = [] {
    const auto* data = OwnResources().Find(kResTypeSettings, kSettingsRecordId);
    return data ? SettingsRecord::Parse(*data) : SettingsRecord{};
  }();
  return settings;
}

}  // namespace platform
