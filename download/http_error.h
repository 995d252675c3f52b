// The error values of the HTTP stream, in the error category named "HTTP".
//
// Values 1, 2, 10, 11, 12, 13 and 14 are the stream's own failures; any HTTP status code is also a
// value of this category (a 404 answer is the error 404 with the message "Not found"), so a
// caller can tell a status from a transport failure by the category alone.
#pragma once

#include <boost/system/error_code.hpp>

namespace dl {

enum class http_errc {
  malformed_status_line = 1,
  malformed_response_headers = 2,
  invalid_entry_type = 10,  // the state record decoder met a value of another type
  invalid_chunked_encoding = 11,
  invalid_redirect = 12,
  // A range answer named another total size than the file had: the file changed on the
  // server, and its bytes do not go with those already downloaded.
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
