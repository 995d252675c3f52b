/*
 * Provides the "HTTP" error category, which holds the downloader's own failures (small values from
 * the http_errc enum) and HTTP status codes together. message() looks for an enum value first,
 * then for a status reason phrase, and otherwise gives "Unknown HTTP error". All helpers build or
 * test codes against the one category object that http_category() returns, so the category alone
 * tells a status from a transport failure.
 */
#include "download/http_error.h"

#include <string>

namespace dl {
namespace {

// Returns null for any value not listed, including unlisted statuses such as 306 or 418, so that
// the caller can choose its own text.
const char* status_reason(int value) {
  switch (value) {
    case 100:
      return "Continue";
    case 101:
      return "Switching protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-authoritative information";
    case 204:
      return "No content";
    case 205:
      return "Reset content";
    case 206:
      return "Partial content";
    case 300:
      return "Multiple choices";
    case 301:
      return "Moved permanently";
    case 302:
      return "Found";
    case 303:
      return "See other";
    case 304:
      return "Not modified";
    case 305:
      return "Use proxy";
    case 307:
      return "Temporary redirect";
    case 400:
      return "Bad request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 406:
      return "Not acceptable";
    case 407:
      return "Proxy authentication required";
    case 408:
      return "Request time-out";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length required";
    case 412:
      return "Precondition failed";
    case 413:
      return "Request entity too large";
    case 414:
      return "Request URI too large";
    case 415:
      return "Unsupported media type";
    case 416:
      return "Requested range not satisfiable";
    case 417:
      return "Expectation failed";
    case 500:
      return "Internal server error";
    case 501:
      return "Not implemented";
    case 502:
      return "Bad gateway";
    case 503:
      return "Service unavailable";
    case 504:
      return "Gateway time-out";
    case 505:
      return "HTTP version not supported";
    default:
      return nullptr;
  }
}

// Boost 1.74 declares error_category's destructor non-virtual; categories are never deleted
// through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class http_error_category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "HTTP"; }

  std::string message(int value) const override {
    // The enum values (1, 2, 10–14) lie below every status, so they cannot hide a status. Any
    // other value, such as 404, matches no case and goes on to the status table.
    switch (static_cast<http_errc>(value)) {
      case http_errc::malformed_status_line:
        return "Malformed status line";
      case http_errc::malformed_response_headers:
        return "Malformed response headers";
      case http_errc::invalid_entry_type:
        return "invalid type requested from entry";
      case http_errc::invalid_chunked_encoding:
        return "Invalid chunked encoding";
      case http_errc::invalid_redirect:
        return "Invalid redirect address";
      case http_errc::source_changed:
        return "The file changed on the server";
      case http_errc::download_in_use:
        return "Another run is downloading to the same file";
    }
    // Example: message(404) gives "Not found", message(13) gives "The file changed on the server",
    // and message(999) gives "Unknown HTTP error".
    const char* reason = status_reason(value);
    return reason ? reason : "Unknown HTTP error";
  }
};
#pragma GCC diagnostic pop

}  // namespace

const boost::system::error_category& http_category() {
  // The function-local static is built on the first call, and every call returns that same object.
  // Category comparisons in is_http_error rely on this.
  static const http_error_category category;
  return category;
}

boost::system::error_code make_error_code(http_errc e) {
  return {static_cast<int>(e), http_category()};
}

// The value is not range-checked. make_http_error(404) gives a code whose message is "Not found".
boost::system::error_code make_http_error(int value) {
  return {value, http_category()};
}

// Both the value and the category must match. A system error that also has the value 404 is not an
// HTTP 404.
bool is_http_error(const boost::system::error_code& ec, int value) {
  return ec.value() == value && ec.category() == http_category();
}

}  // namespace dl
