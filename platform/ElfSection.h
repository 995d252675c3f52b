// Finding a named section of an ELF file through its section table.
//
// Only 64-bit little-endian files are read (the desktops the setup runs on). Every offset and
// size is checked against the file size before anything is read, so a damaged or truncated
// file reads as an error and nothing larger than the file is ever allocated.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Reads exactly `buffer.size()` bytes at `offset`; false when they are not all there.
using ReadAtFn = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

struct FileExtent {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

enum class ElfFind {
  kFound,    // `extent` holds the section's bytes in the file
  kAbsent,   // a sound ELF file without that section
  kInvalid,  // not a readable ELF file, or a damaged or truncated one; `error` says which
};

ElfFind FindElfSection(const ReadAtFn& readAt, std::uint64_t fileSize, std::string_view name,
                       FileExtent& extent, std::string& error);

}  // namespace platform
