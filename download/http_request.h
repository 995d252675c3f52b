// The text of one request, built from request options. Header order is fixed: the request
// line, Host, Accept, User-Agent, Cookie (only when cookies apply), Connection, the other
// options in list order (keys beginning with "_" are never sent), the empty line, the body.
#pragma once

#include <string>

#include <boost/system/error_code.hpp>

#include "download/cookie_jar.h"
#include "download/option_list.h"
#include "download/parsed_url.h"

namespace dl {

inline constexpr const char* default_accept = "text/html, application/xhtml+xml, */*";
inline constexpr const char* default_user_agent =
    "Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko";

struct http_request {
  std::string text;               // the bytes to send
  std::string method;             // e.g. "GET"
  option_list record;             // what was sent: method, version, headers, "_path", "_url"
  bool connection_close = false;  // the Connection value is "close"
};

// Builds the request for `url` from a copy of `options`. A non-empty "_url" option replaces
// `url` (an unparsable one fails with the invalid-argument error and leaves `url` as it
// was). A body without a Content-Length option gets one.
http_request build_request(option_list options, parsed_url& url, const cookie_jar& jar,
                           boost::system::error_code& ec);

}  // namespace dl
