/*
 * Loads the executable's resources, decodes the version resource (id 1) as UTF-8 and parses it as
 * INI; an unreadable file or a missing or empty resource gives false and leaves `record`
 * untouched.
 */
#include "platform/VersionRecord.h"

#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"

namespace platform {

bool ReadVersionRecord(const std::string& path, IniDocument& record) {
  ResourceBundle bundle;
  std::string error;
  if (!ResourceBundle::ReadFile(path, bundle, error)) {
    return false;
  }
  const auto* data = bundle.Find(kResTypeVersion, kVersionRecordId);
  if (data == nullptr || data->empty()) {
    return false;
  }
  record = ParseIniText(
      Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
  return true;
}

}  // namespace platform
