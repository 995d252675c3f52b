// Reading a state file whole, for every reader of it (the downloader at its start, and the
// driver's check of leftovers). A record is a few hundred bytes for any real file; a file
// far larger is damage and is not read, however large it claims to be.
#pragma once

#include <cstdint>
#include <string>

namespace dl {

inline constexpr std::uintmax_t max_state_file_size = 16u << 20;

// The file's bytes (platform::ReadRegularFile); false when it cannot be opened or read, is
// no regular file, or is larger than max_state_file_size. An empty file gives true and no
// bytes.
bool read_state_file(const std::wstring& path, std::string& bytes);

}  // namespace dl
