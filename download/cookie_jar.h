// Cookies set by the responses on one stream, and the Cookie header they give a request.
//
// Matching follows the usual browser rules: a cookie without a Domain attribute is sent
// back only to the host that set it; with Domain it also goes to that domain's subdomains
// (a Domain that does not cover the setting host is refused). The Path attribute (default:
// the directory of the setting request) must be a prefix of the request path at a "/"
// boundary; Secure cookies go only over https; expired cookies are dropped. A later cookie
// with the same name, domain and path replaces the earlier one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/parsed_url.h"

namespace dl {

class cookie_jar {
 public:
  using clock = std::chrono::system_clock;

  struct cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading "."
    bool host_only = true;
    std::string path;
    std::optional<clock::time_point> expires;  // none: kept for the life of the jar
    bool secure = false;
    bool http_only = false;
  };

  // Stores the cookie of one Set-Cookie header value received from `origin`. Malformed
  // values and refused domains are ignored.
  void set_cookie(std::string_view header_value, const parsed_url& origin,
                  clock::time_point now = clock::now());

  // The cookies that apply to `url`, as "name=value" joined by "; " (empty when none).
  std::string cookie_header(const parsed_url& url, clock::time_point now = clock::now()) const;

  const std::vector<cookie>& cookies() const { return m_cookies; }
  void clear() { m_cookies.clear(); }

 private:
  std::vector<cookie> m_cookies;
};

}  // namespace dl
