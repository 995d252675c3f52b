/*
 * Doubles a 16 KiB piece until it reaches size / 2048, capped at 16 MiB.
 */
#include "download/piece_size.h"

namespace dl {

std::int32_t piece_size_for(std::int64_t size) {
  const std::int64_t wanted = size / 2048;
  std::int32_t piece = 16384;
  while (wanted > piece && piece < 16777216) {
    piece *= 2;
  }
  return piece;
}

}  // namespace dl
