#include "download/state_file.h"

#include <filesystem>
#include <fstream>

#include "platform/TextConvert.h"

namespace dl {

bool read_state_file(const std::wstring& path, std::string& bytes) {
  const std::filesystem::path name(platform::WideToUtf8(path));
  std::ifstream in(name, std::ios::binary);
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(name, ec);
  if (!in || ec || length > max_state_file_size) {
    return false;
  }
  bytes.assign(static_cast<std::size_t>(length), '\0');
  return length == 0 || in.read(bytes.data(), static_cast<std::streamsize>(length));
}

}  // namespace dl
