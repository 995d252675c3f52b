// Decodes arbitrary bytes as bencode and as a resume state record. Whatever decodes must
// encode and decode back to the same value, and the decoder never reads past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/bencode.h"
#include "download/state_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t used = 0;
  const auto value = dl::bencode::decode(input, &used);
  if (value) {
    if (used == 0 || used > size) {
      std::abort();
    }
    const std::string again = dl::bencode::encode(*value);
    const auto back = dl::bencode::decode(again);
    if (!back || !(*back == *value)) {
      std::abort();
    }
  }
  if (const auto record = dl::decode_state_record(input)) {
    if (record->piece_size <= 0 ||
        record->bitfield.size() * 8 < static_cast<std::uint64_t>(record->piece_num)) {
      std::abort();
    }
  }
  return 0;
}
