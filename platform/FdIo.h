// Whole reads and writes on a file descriptor: the loops that every short write or read,
// and every interruption by a signal, would otherwise need at each caller.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Writes all of `bytes`; false when a write fails or takes nothing (errno tells why).
bool WriteAll(int fd, std::string_view bytes);

// Reads until `size` bytes are in `buffer` or the file ends; `got` is how many arrived.
// False when a read fails (what arrived before stays in `buffer`).
bool ReadUpTo(int fd, char* buffer, std::size_t size, std::size_t& got);

}  // namespace platform
