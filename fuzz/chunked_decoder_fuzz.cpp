// Decodes a chunked body whole and in pieces with small output buffers; both must give the
// same payload and the same end state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/chunked_decoder.h"

namespace {

// Feeds `input` in pieces of at most `step` bytes through an `out_size`-byte buffer and collects
// the output, stopping at the end of input or once the decoder is done or failed.
std::string Decode(dl::chunked_decoder& decoder, std::span<const char> input, std::size_t step,
                   std::size_t out_size) {
  std::string out;
  std::vector<char> buffer(out_size);
  std::size_t used = 0;
  while (used < input.size() && !decoder.done() && !decoder.failed()) {
    const auto piece = input.subspan(used, std::min(step, input.size() - used));
    const auto r = decoder.decode(piece, buffer);
    // Claiming more bytes than given or written breaks the decoder's contract, and taking nothing
    // while still running would loop here forever.
    if (r.consumed > piece.size() || r.produced > buffer.size() ||
        (r.consumed == 0 && !decoder.done() && !decoder.failed())) {
      std::abort();
    }
    out.append(buffer.data(), r.produced);
    used += r.consumed;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  // With data[0] = 40 each piece is 40 % 32 + 1 = 9 bytes; the output buffer gets 1 to 64 bytes,
  // while the reference run takes the input as one piece with 64 KiB of room.
  const std::size_t step = data[0] % 32 + 1;
  const std::size_t out_size = data[1] % 64 + 1;
  const std::span<const char> input(reinterpret_cast<const char*>(data + 2), size - 2);
  dl::chunked_decoder whole;
  dl::chunked_decoder pieces;
  const std::string a = Decode(whole, input, input.size() + 1, 1 << 16);
  const std::string b = Decode(pieces, input, step, out_size);
  if (a != b || whole.current() != pieces.current() || whole.error() != pieces.error()) {
    std::abort();
  }
  return 0;
}
