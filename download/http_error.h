// The error values of the HTTP stream, in the error category named "HTTP".
//
// The values below are the downloader's own failures; any HTTP status code is also a value of
// this category (a 404 answer is the error 404 with the message "Not found"), so a caller can
// tell a status from a transport failure by the category alone. The numbers are kept as they
// are: logs and the fetch tool's exit classes are read by people who compare runs.
#pragma once

#include <boost/system/error_code.hpp>

namespace dl {

enum class http_errc {
  // The first line of an answer is not "HTTP/1.x <three digits>[ reason]".
  malformed_status_line = 1,
  // A header line without a colon, an over-long head, the stream ending inside the head, or
  // Content-Length lines that are not one decimal number.
  malformed_response_headers = 2,
  // Produced by nothing today: the state record's decoder reports a damaged record as absent.
  // The value stays reserved so that no other failure takes its number.
  invalid_entry_type = 10,
  // A chunk-size line that is not hexadecimal, a chunk not followed by CR LF, or a body that
  // ends before its last chunk.
  invalid_chunked_encoding = 11,
  // A redirect whose Location is missing or does not parse, or one that leaves https for http.
  // (Too many redirects end with the last 301 or 302 as the error.)
  invalid_redirect = 12,
  // A range answer named another total size or validator than the file had: the file changed
  // on the server, and its bytes do not go with those already downloaded.
  source_changed = 13,
  // Another run holds the lock of the same data and state files.
  download_in_use = 14,
};

const boost::system::error_category& http_category();

boost::system::error_code make_error_code(http_errc e);

// An error of the "HTTP" category with any value, e.g. an HTTP status code.
boost::system::error_code make_http_error(int value);

// True when `ec` is an error of the "HTTP" category with the given value.
bool is_http_error(const boost::system::error_code& ec, int value);

}  // namespace dl

namespace boost::system {
template <>
struct is_error_code_enum<dl::http_errc> : std::true_type {};
}  // namespace boost::system
