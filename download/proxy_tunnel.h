// The request texts of a connection through an HTTP proxy, built without I/O: the CONNECT
// request that opens a tunnel to an https origin, the absolute-form request line of plain
// http, and the Basic credentials taken from the proxy settings.
#pragma once

#include <string>

#include "download/parsed_url.h"

namespace dl {

struct proxy_settings;

// "Basic " and base64 of "user:password"; empty when the settings carry no user.
std::string proxy_authorization(const proxy_settings& proxy);

// "CONNECT host:port HTTP/1.1", Host, the credentials when there are any, the empty line.
std::string connect_request(const parsed_url& origin, const proxy_settings& proxy);

// `request` (an origin-form request for `url`) in absolute form: the request target
// becomes the full address without user information, and the credentials follow the
// request line when there are any. The other bytes stay as they were.
std::string absolute_form_request(const std::string& request, const parsed_url& url,
                                  const proxy_settings& proxy);

}  // namespace dl
