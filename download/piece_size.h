// The piece size of a download of known size.
#pragma once

#include <cstdint>

namespace dl {

// The smallest power of two from 16 KiB upward that is at least size / 2048, never more than
// 16 MiB: up to 32 MiB a file gets 16 KiB pieces, 100 MiB gets 64 KiB (1600 pieces).
std::int32_t piece_size_for(std::int64_t size);

}  // namespace dl
