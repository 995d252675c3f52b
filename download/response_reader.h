// Reads the status line and the header of one HTTP response from bytes as they arrive. It
// does no I/O: the caller feeds what the connection delivered and reads the result.
//
// Rules: the status line is "HTTP/" digits "." digits " " three status digits (100 to 999) and an
// optional reason; anything else is malformed_status_line. An interim "100" status must be followed
// by the empty line; it is skipped, except for a POST request, where the read ends with the status
// 100 as the error. Header lines are "name: value" (value trimmed); a line that does not parse, an
// over-long header or the end of the stream inside the header is malformed_response_headers. A
// status other than 200 and 206 is reported as an error with the status value after the whole
// header was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "download/option_list.h"

namespace dl {

class response_reader {
 public:
  enum class state {
    status_line,   // reading the status line
    continue_end,  // after a 100 status line: expecting the "\r\n" that ends it
    header_lines,  // reading header lines up to the empty line
    done,          // the header is complete; error() may hold a status value
    failed,        // malformed input or a cut header; error() tells which
  };

  // Longest status or header line, and the longest whole header, accepted.
  static constexpr std::size_t max_line = 16 * 1024;
  static constexpr std::size_t max_header = 256 * 1024;

  explicit response_reader(bool post_request = false) { reset(post_request); }
  void reset(bool post_request);

  // Consumes bytes from the front of `data` and returns how many it used. Once the header
  // is complete it consumes nothing more, so the rest of `data` is the body.
  std::size_t feed(std::string_view data);

  // The connection ended. A header cut short becomes an error; when not a single byte
  // arrived, the error is boost::asio::error::eof.
  void finish();

  state current() const { return m_state; }
  bool complete() const { return m_state == state::done || m_state == state::failed; }
  const boost::system::error_code& error() const { return m_error; }

  int status() const { return m_status; }
  int version_major() const { return m_major; }
  int version_minor() const { return m_minor; }
  // "_status_code" first, then every header line in order, names as received.
  const option_list& headers() const { return m_headers; }

 private:
  void fail(int value);
  bool parse_status_line(std::string_view line);
  void take_line(std::string_view line);

  state m_state = state::status_line;
  bool m_post = false;
  bool m_any_byte = false;
  std::string m_line;
  std::size_t m_header_bytes = 0;
  int m_status = 0;
  int m_major = 0;
  int m_minor = 0;
  option_list m_headers;
  boost::system::error_code m_error;
};

}  // namespace dl
