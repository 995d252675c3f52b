// Whether a downloaded file holds exactly the test server's generated body.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/server/TestServer.h"

namespace dltest {

// True when `file` is `size` bytes long and equal to testserver::GeneratedBytes(seed, ...);
// read in 1 MiB pieces, so large files cost little memory.
inline bool SameAsGenerated(const std::filesystem::path& file, std::uint64_t seed,
                            std::int64_t size) {
  std::ifstream in(file, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  for (std::int64_t offset = 0; offset < size; offset += static_cast<std::int64_t>(chunk.size())) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(chunk.size(), size - offset));
    if (!in.read(chunk.data(), static_cast<std::streamsize>(n)) ||
        std::string_view(chunk.data(), n) !=
            testserver::GeneratedBytes(seed, static_cast<std::uint64_t>(offset), n)) {
      return false;
    }
  }
  return in.peek() == std::char_traits<char>::eof();
}

}  // namespace dltest
