/*
 * Passes the path as UTF-8 to the platform's limited read; any result other than kOk is a failure.
 */
#include "download/state_file.h"

#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"

namespace dl {

bool read_state_file(const std::wstring& path, std::string& bytes) {
  return platform::ReadRegularFile(platform::WideToUtf8(path),
                                   static_cast<std::size_t>(max_state_file_size),
                                   bytes) == platform::ReadLimited::kOk;
}

}  // namespace dl
