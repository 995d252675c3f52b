// Feeds a response header to the reader whole and in pieces; both must agree, and the
// reader must never claim more bytes than it was given. A complete head is then read for its
// meaning and judged as the downloader judges answers; the results must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/answer_policy.h"
#include "download/response_head.h"
#include "download/response_reader.h"

namespace {

dl::response_reader Run(std::string_view input, std::size_t step, bool post, std::size_t& used) {
  dl::response_reader reader(post);
  used = 0;
  while (used < input.size() && !reader.complete()) {
    const std::string_view piece = input.substr(used, step);
    const std::size_t n = reader.feed(piece);
    if (n > piece.size()) {
      std::abort();
    }
    used += n;
    if (n < piece.size() && !reader.complete()) {
      std::abort();  // it may only stop early once the header is complete
    }
    if (n < piece.size()) {
      break;
    }
  }
  reader.finish();
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::size_t step = data[0] % 16 + 1;
  const bool post = (data[0] & 0x80) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t used_whole = 0;
  std::size_t used_pieces = 0;
  const dl::response_reader whole = Run(input, input.size() + 1, post, used_whole);
  const dl::response_reader pieces = Run(input, step, post, used_pieces);
  if (whole.current() != pieces.current() || whole.error() != pieces.error() ||
      whole.status() != pieces.status() || !(whole.headers() == pieces.headers()) ||
      used_whole != used_pieces) {
    std::abort();
  }
  if (whole.current() == dl::response_reader::state::done &&
      (whole.status() < 100 || whole.status() > 999)) {
    std::abort();
  }
  if (whole.current() == dl::response_reader::state::done) {
    dl::head_context context;
    context.head_method = (data[0] & 0x40) != 0;
    context.version_major = whole.version_major();
    context.version_minor = whole.version_minor();
    const dl::response_head head = dl::read_response_head(whole.status(), whole.headers(), context);
    if ((head.framing == dl::body_framing::length &&
         (!head.length_usable || head.content_length < 0 ||
          head.body_length != static_cast<std::uint64_t>(head.content_length))) ||
        (!head.length_usable && head.content_length != -1) || head.size() < -1 ||
        (head.has_range && (head.range.first < 0 || head.range.last < head.range.first ||
                            (head.range.total != -1 && head.range.total <= head.range.last)))) {
      std::abort();
    }
    const dl::probe_verdict probe = dl::judge_probe(head, false);
    if (!probe.refused && probe.ranges && probe.size < 0) {
      std::abort();
    }
    if (dl::judge_range_answer(head, 0, 1000, "") == dl::range_answer::usable &&
        (head.status != 206 || head.range.total != 1000)) {
      std::abort();
    }
  }
  return 0;
}
