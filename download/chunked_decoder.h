// Decodes a body in the chunked transfer coding. It does no I/O: the caller passes the
// bytes that arrived and a place for the payload.
//
// Each chunk is its size in hexadecimal (optionally followed by ";" and extensions) on a
// line ending with "\r\n", the payload, and "\r\n". A chunk of size 0 ends the body; trailer
// lines up to the empty line after it are skipped. Anything else is
// http_errc::invalid_chunked_encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/error_code.hpp>

namespace dl {

class chunked_decoder {
 public:
  enum class state {
    size,           // hexadecimal digits of the chunk size
    extension,      // after ";": chunk extensions up to the line end
    size_lf,        // the "\n" after the size line's "\r"
    data,           // payload bytes of the current chunk
    data_cr,        // the "\r" after the payload
    data_lf,        // the "\n" after the payload
    trailer_start,  // after the last chunk: start of a trailer line or the final "\r"
    trailer_line,   // inside a trailer line
    trailer_lf,     // the "\n" that ends a trailer line
    final_lf,       // the "\n" of the empty line that ends the body
    done,           // the body is complete
    failed,         // invalid input
  };

  struct result {
    std::size_t consumed = 0;  // input bytes used
    std::size_t produced = 0;  // payload bytes written to the output
  };

  void reset();

  // Decodes from `in` into `out`. Stops when the input is used up, the output is full, the
  // body ends (done()) or the input is invalid (failed()).
  result decode(std::span<const char> in, std::span<char> out);

  state current() const { return m_state; }
  bool done() const { return m_state == state::done; }
  bool failed() const { return m_state == state::failed; }
  boost::system::error_code error() const;

 private:
  static constexpr std::size_t max_extension = 4096;
  static constexpr std::size_t max_trailer = 16 * 1024;

  state m_state = state::size;
  std::uint64_t m_remaining = 0;  // payload bytes left in the current chunk
  std::size_t m_digits = 0;       // digits of the size read so far
  std::size_t m_skipped = 0;      // extension or trailer bytes skipped so far
};

}  // namespace dl
