/*
 * Decodes a chunked body as a resumable state machine. decode() can be called again and again with
 * whatever bytes have arrived, and m_state, m_remaining, m_digits and m_skipped carry a half-read
 * size line, payload or trailer from one call to the next. Payload bytes are copied in bulk
 * straight from the input to the output; every other byte is read one at a time through the
 * switch. Once the decoder is done or failed, decode() consumes nothing more until reset(), and
 * error() turns the failed state into invalid_chunked_encoding.
 */
#include "download/chunked_decoder.h"

#include <algorithm>
#include <cstring>

#include "download/http_error.h"

namespace dl {
namespace {

// Value of one hexadecimal digit in either case, for example 'B' gives 11; -1 marks a byte that is
// not a digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

void chunked_decoder::reset() {
  m_state = state::size;
  m_remaining = 0;
  m_digits = 0;
  m_skipped = 0;
}

boost::system::error_code chunked_decoder::error() const {
  return failed() ? make_error_code(http_errc::invalid_chunked_encoding)
                  : boost::system::error_code{};
}

chunked_decoder::result chunked_decoder::decode(std::span<const char> in, std::span<char> out) {
  result r;
  // The loop ends on done or failed even when input is left, so r.consumed tells the caller where
  // the bytes after the body (or the bad byte, plus one) begin.
  while (r.consumed < in.size() && m_state != state::done && m_state != state::failed) {
    if (m_state == state::data) {
      // With the output full the loop breaks without consuming, so the next call resumes the same
      // chunk at the same byte.
      if (r.produced == out.size()) {
        break;
      }
      // Copies as much as all three limits allow: with 100 payload bytes left, 40 input bytes left
      // and room for 16, n is 16.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
          m_remaining, std::min(in.size() - r.consumed, out.size() - r.produced)));
      std::memcpy(out.data() + r.produced, in.data() + r.consumed, n);
      r.consumed += n;
      r.produced += n;
      m_remaining -= n;
      if (m_remaining == 0) {
        m_state = state::data_cr;
      }
      continue;
    }
    const char c = in[r.consumed++];
    switch (m_state) {
      case state::size: {
        const int digit = hex_value(c);
        if (digit >= 0) {
          // 15 digits keep the size well inside 64 bits.
          if (++m_digits > 15) {
            m_state = state::failed;
          } else {
            // Accumulates the size digit by digit, so "1a" gives 1*16 + 10 = 26. Leading zeros
            // count toward the 15-digit limit too.
            m_remaining = m_remaining * 16 + static_cast<std::uint64_t>(digit);
          }
        } else if (m_digits == 0) {
          // A size line must start with a digit, so an empty line or a line starting with ";"
          // fails here.
          m_state = state::failed;
        } else if (c == ';' || c == ' ' || c == '\t') {
          m_state = state::extension;
          m_skipped = 0;
        } else if (c == '\r') {
          m_state = state::size_lf;
        } else {
          m_state = state::failed;
        }
        break;
      }
      case state::extension:
        if (c == '\r') {
          m_state = state::size_lf;
        } else if (c == '\n' || ++m_skipped > max_extension) {
          m_state = state::failed;
        }
        break;
      case state::size_lf:
        // m_digits is cleared for the next size line whichever branch is taken. A size of 0 leads
        // to the trailers instead of the payload, and the trailer byte count restarts from zero.
        if (c != '\n') {
          m_state = state::failed;
        } else if (m_remaining == 0) {
          m_state = state::trailer_start;
          m_skipped = 0;
        } else {
          m_state = state::data;
        }
        m_digits = 0;
        break;
      case state::data_cr:
        m_state = c == '\r' ? state::data_lf : state::failed;
        break;
      case state::data_lf:
        m_state = c == '\n' ? state::size : state::failed;
        break;
      case state::trailer_start:
        if (c == '\r') {
          m_state = state::final_lf;
        } else if (c == '\n') {
          m_state = state::failed;
        } else {
          // The first byte of a trailer line already counts toward max_trailer, which limits all
          // trailer bytes together and not each line on its own.
          m_state = ++m_skipped > max_trailer ? state::failed : state::trailer_line;
        }
        break;
      case state::trailer_line:
        if (c == '\r') {
          m_state = state::trailer_lf;
        } else if (c == '\n' || ++m_skipped > max_trailer) {
          m_state = state::failed;
        }
        break;
      case state::trailer_lf:
        m_state = c == '\n' ? state::trailer_start : state::failed;
        break;
      case state::final_lf:
        m_state = c == '\n' ? state::done : state::failed;
        break;
      default:
        break;
    }
  }
  return r;
}

}  // namespace dl
