#include "download/response_reader.h"

#include <algorithm>
#include <charconv>

#include <boost/asio/error.hpp>

#include "download/http_error.h"

namespace dl {
namespace {

// Error values passed to `fail`, which makes the error code from them.
constexpr int kMalformedStatus = static_cast<int>(http_errc::malformed_status_line);
constexpr int kMalformedHeaders = static_cast<int>(http_errc::malformed_response_headers);

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads one or more digits at `pos` into `value`; false when there are none or too many.
bool read_number(std::string_view text, std::size_t& pos, int& value, std::size_t max_digits) {
  const std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) {
    ++pos;
  }
  if (pos == start || pos - start > max_digits) {
    return false;
  }
  std::from_chars(text.data() + start, text.data() + pos, value);
  return true;
}

// Visible ASCII except the separator characters; anything else in a header name fails the head.
bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && c != ':' && c != '(' && c != ')' && c != '<' && c != '>' &&
         c != '@' && c != ',' && c != ';' && c != '\\' && c != '"' && c != '/' && c != '[' &&
         c != ']' && c != '?' && c != '=' && c != '{' && c != '}';
}

}  // namespace

// The post flag decides what an interim 100 response does in `feed`.
void response_reader::reset(bool post_request) {
  m_state = state::status_line;
  m_post = post_request;
  m_any_byte = false;
  m_line.clear();
  m_header_bytes = 0;
  m_status = 0;
  m_major = 0;
  m_minor = 0;
  m_headers.clear();
  m_error.clear();
}

void response_reader::fail(int value) {
  m_state = state::failed;
  m_error = make_http_error(value);
}

// Example: "HTTP/1.1 206 Partial Content" gives 1, 1 and 206, and "HTTP/1.0 200" without a reason
// passes too. "HTTP/1.1 20 OK" and "HTTP/1.1 200OK" fail.
bool response_reader::parse_status_line(std::string_view line) {
  int major = 0;
  int minor = 0;
  int status = 0;
  if (line.substr(0, 5) != "HTTP/") {
    return false;
  }
  std::size_t pos = 5;
  if (!read_number(line, pos, major, 3) || pos >= line.size() || line[pos] != '.') {
    return false;
  }
  ++pos;
  if (!read_number(line, pos, minor, 3) || pos >= line.size() || line[pos] != ' ') {
    return false;
  }
  ++pos;
  const std::size_t status_start = pos;
  // Exactly three digits, at least 100.
  if (!read_number(line, pos, status, 3) || pos - status_start != 3 || status < 100) {
    return false;
  }
  // The reason, when present, follows one blank; control bytes do not belong in it.
  if (pos < line.size() && line[pos] != ' ') {
    return false;
  }
  const bool clean =
      std::none_of(line.begin() + static_cast<std::ptrdiff_t>(pos), line.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
      });
  // The members change only when the whole line passes.
  if (clean) {
    m_major = major;
    m_minor = minor;
    m_status = status;
  }
  return clean;
}

void response_reader::take_line(std::string_view line) {
  // Dropping a final CR also lets lines ended by a bare LF through.
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  switch (m_state) {
    case state::status_line:
      if (!parse_status_line(line)) {
        fail(kMalformedStatus);
        return;
      }
      // An interim 100 does not enter the header state; `feed` then checks for its closing empty
      // line.
      if (m_status == 100) {
        m_state = state::continue_end;
        return;
      }
      // Header lines left from an earlier head are dropped, and the status is recorded as the
      // first pair.
      m_headers.clear();
      m_headers.insert("_status_code", std::to_string(m_status));
      m_state = state::header_lines;
      return;
    case state::header_lines: {
      if (line.empty()) {
        m_state = state::done;
        // Any status other than 200 or 206 still completes the head but carries an error made from
        // that status.
        if (m_status != 200 && m_status != 206) {
          m_error = make_http_error(m_status);
        }
        return;
      }
      const std::size_t colon = line.find(':');
      // The name must be non-empty token characters, so "Name : v", with a blank before the colon,
      // fails.
      if (colon == std::string_view::npos || colon == 0 ||
          !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                       is_token_char)) {
        fail(kMalformedHeaders);
        return;
      }
      std::string_view value = line.substr(colon + 1);
      if (std::any_of(value.begin(), value.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && c != '\t') || u == 0x7f;
          })) {
        fail(kMalformedHeaders);
        return;
      }
      // Blanks and tabs around the value are trimmed; blanks inside it stay.
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      m_headers.insert(std::string(line.substr(0, colon)), std::string(value));
      return;
    }
    default:
      return;
  }
}

// Consumes bytes only until the head completes or fails. The returned count tells the caller where
// the remaining bytes, such as the body, begin.
std::size_t response_reader::feed(std::string_view data) {
  std::size_t used = 0;
  while (used < data.size() && !complete()) {
    m_any_byte = true;
    if (m_state == state::continue_end) {
      // The interim response ends with "\r\n" right after its status line.
      const char expected = m_line.empty() ? '\r' : '\n';
      if (data[used] != expected) {
        fail(kMalformedStatus);
        return used;
      }
      ++used;
      if (expected == '\r') {
        m_line.push_back('\r');
        continue;
      }
      m_line.clear();
      // For a POST, reading stops on the interim response with an error made from 100; otherwise
      // the real status line is read next.
      if (m_post) {
        m_state = state::done;
        m_error = make_http_error(100);
      } else {
        m_state = state::status_line;
      }
      continue;
    }
    const std::string_view rest = data.substr(used);
    const std::size_t newline = rest.find('\n');
    const std::size_t take = newline == std::string_view::npos ? rest.size() : newline + 1;
    const int limit_error = m_state == state::status_line ? kMalformedStatus : kMalformedHeaders;
    // The line limit counts the LF, hence the + 1. The total limit counts every status and header
    // byte since `reset`, interim status lines included.
    if (m_line.size() + take > max_line + 1 || m_header_bytes + take > max_header) {
      fail(limit_error);
      return used;
    }
    m_header_bytes += take;
    used += take;
    // A line without its LF yet waits in `m_line` for the next call.
    if (newline == std::string_view::npos) {
      m_line.append(rest);
      continue;
    }
    // A line that arrived whole is parsed straight from the input without being copied.
    if (m_line.empty()) {
      take_line(rest.substr(0, newline));
    } else {
      m_line.append(rest.substr(0, newline));
      take_line(m_line);
    }
    m_line.clear();
  }
  return used;
}

void response_reader::finish() {
  if (complete()) {
    return;
  }
  // A stream that ends before any byte arrives is reported as end of stream, not as a malformed
  // head.
  if (!m_any_byte) {
    m_state = state::failed;
    m_error = boost::asio::error::eof;
    return;
  }
  // A head cut off mid-way counts as malformed headers once header lines were being read;
  // otherwise, the waiting interim CRLF included, as a malformed status line.
  fail(m_state == state::header_lines ? kMalformedHeaders : kMalformedStatus);
}

}  // namespace dl
