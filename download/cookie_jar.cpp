#include "download/cookie_jar.h"

namespace dl {

void cookie_jar::set_cookie(std::string_view, const parsed_url&, clock::time_point) {}

std::string cookie_jar::cookie_header(const parsed_url&, clock::time_point) const {
  return {};
}

}  // namespace dl
