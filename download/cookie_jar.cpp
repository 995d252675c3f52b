/*
 * Keeps the cookies of Set-Cookie values in one vector and builds the Cookie header from them.
 * set_cookie() splits a value into its name=value pair and attributes, fills in a domain and path
 * from the origin URL when the value gives none, and replaces any stored cookie with the same
 * name, domain and path. cookie_header() goes over the vector in stored order and keeps the
 * cookies that are unexpired and match the URL by host, path and scheme. Both take "now" from the
 * caller, so expiry can be checked against a fixed time.
 */
#include "download/cookie_jar.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "platform/TextTools.h"

namespace dl {
namespace {

// Trims only spaces and tabs; other whitespace stays part of the value.
std::string_view trim(std::string_view s) {
  return platform::Trim(s, " \t");
}

std::string lower(std::string_view s) {
  return platform::LowerAscii(s);
}

// "Wed, 21 Oct 2015 07:28:00 GMT" and the dash form "Wednesday, 21-Oct-15 07:28:00 GMT".
std::optional<cookie_jar::clock::time_point> parse_http_date(std::string_view text) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
  std::size_t pos = 0;
  // Splits the text into tokens of letters, digits and ':'; every other character separates them.
  // Each token fills the first unset field it fits: a time h:m:s first, then a month by its first
  // three letters, then a number of at most two digits as the day and any other number as the
  // year. In "Wed, 21 Oct 2015 07:28:00 GMT" the tokens "Wed" and "GMT" fit nothing and are
  // skipped.
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])) == 0 &&
           text[end] != ':') {
      ++end;
    }
    pos = end;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == ':')) {
      ++end;
    }
    const std::string_view token = text.substr(pos, end - pos);
    pos = end;
    if (token.empty()) {
      continue;
    }
    int a = 0, b = 0, c = 0;
    if (hour < 0 && std::sscanf(std::string(token).c_str(), "%2d:%2d:%2d", &a, &b, &c) == 3) {
      hour = a;
      minute = b;
      second = c;
      continue;
    }
    const std::string word = lower(token.substr(0, 3));
    const auto* m = std::find_if(std::begin(kMonths), std::end(kMonths),
                                 [&](const char* name) { return word == name; });
    if (month < 0 && token.size() >= 3 && m != std::end(kMonths)) {
      month = static_cast<int>(m - std::begin(kMonths));
      continue;
    }
    int number = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), number);
    if (ec != std::errc() || ptr != token.data() + token.size()) {
      continue;
    }
    if (day < 0 && token.size() <= 2) {
      day = number;
    } else if (year < 0) {
      // Two-digit years below 70 become 20xx and 70 to 99 become 19xx, so "15" gives 2015 and "85"
      // gives 1985; longer numbers are taken as they are.
      year = number < 70 ? number + 2000 : (number < 100 ? number + 1900 : number);
    }
  }
  // A field that is missing or out of range rejects the whole date; the second may be 60.
  if (day < 1 || day > 31 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, which is the zone the date formats above carry.
  return cookie_jar::clock::from_time_t(::timegm(&tm));
}

// The host of a URL, lower case, without a trailing dot.
std::string canonical_host(const parsed_url& url) {
  std::string host = lower(url.host());
  if (!host.empty() && host.back() == '.') {
    host.pop_back();
  }
  return host;
}

bool domain_matches(const std::string& host, const std::string& domain) {
  // A domain covers itself and its subdomains at a label boundary: "a.example.com" matches
  // "example.com", but "badexample.com" does not, because the character before the suffix must be
  // ".".
  if (host == domain) {
    return true;
  }
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  // The cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx", while "/docs/" matches
  // "/docs/a". cookie_path.back() needs a non-empty path, which set_cookie() always stores: either
  // the default path or a value that starts with "/".
  if (request_path == cookie_path) {
    return true;
  }
  return request_path.starts_with(cookie_path) &&
         (cookie_path.back() == '/' || request_path[cookie_path.size()] == '/');
}

// The directory of a request path: up to, not including, its last "/" ("/" when none).
std::string default_path(std::string_view path) {
  // "/dir/file" gives "/dir", while "/file", "" and paths that do not start with "/" give "/".
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == 0 || slash == std::string_view::npos) {
    return "/";
  }
  return std::string(path.substr(0, slash));
}

}  // namespace

void cookie_jar::set_cookie(std::string_view header_value, const parsed_url& origin,
                            clock::time_point now) {
  // Only the text before the first ";" holds the name=value pair; each later ";" starts an
  // attribute.
  std::size_t semicolon = header_value.find(';');
  const std::string_view pair = trim(header_value.substr(0, semicolon));
  const std::size_t equals = pair.find('=');
  // A pair without "=" or with an empty name drops the whole header value, attributes included.
  if (equals == std::string_view::npos || trim(pair.substr(0, equals)).empty()) {
    return;
  }
  cookie c;
  c.name = std::string(trim(pair.substr(0, equals)));
  c.value = std::string(trim(pair.substr(equals + 1)));
  // By default the cookie is host-only for the origin's host and takes the directory of the origin
  // path.
  const std::string host = canonical_host(origin);
  c.domain = host;
  c.path = default_path(origin.path());

  // Max-Age is held apart and applied after the loop, so it overrides Expires whichever attribute
  // comes first.
  std::optional<clock::time_point> max_age_expiry;
  while (semicolon != std::string_view::npos) {
    const std::size_t start = semicolon + 1;
    semicolon = header_value.find(';', start);
    const std::string_view attribute = trim(header_value.substr(start, semicolon - start));
    const std::size_t eq = attribute.find('=');
    const std::string name = lower(trim(attribute.substr(0, eq)));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : trim(attribute.substr(eq + 1));
    if (name == "domain" && !value.empty()) {
      std::string domain = lower(value);
      if (domain.front() == '.') {
        domain.erase(0, 1);
      }
      if (!domain.empty() && domain.back() == '.') {
        domain.pop_back();
      }
      // A domain must cover the host that sets it, and an address only covers itself.
      if (domain.empty() || !domain_matches(host, domain) ||
          (origin.ipv6_host() && domain != host)) {
        return;
      }
      c.domain = domain;
      c.host_only = domain == host;
    } else if (name == "path" && !value.empty() && value.front() == '/') {
      c.path = std::string(value);
    } else if (name == "expires") {
      if (auto when = parse_http_date(value)) {
        c.expires = when;
      }
    } else if (name == "max-age") {
      long long seconds = 0;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (ec == std::errc() && ptr == value.data() + value.size()) {
        // A value of zero or less expires the cookie at once, so the header only deletes a stored
        // cookie with the same key. Larger values are capped at 2^40 seconds.
        max_age_expiry = seconds <= 0 ? clock::time_point::min()
                                      : now + std::chrono::seconds(std::min(seconds, 1LL << 40));
      }
    } else if (name == "secure") {
      c.secure = true;
    } else if (name == "httponly") {
      c.http_only = true;
    }
  }
  if (max_age_expiry) {
    c.expires = max_age_expiry;  // Max-Age wins over Expires
  }

  // Erasing before the expiry check lets an already-expired cookie remove its predecessor without
  // being stored itself.
  std::erase_if(m_cookies, [&](const cookie& old) {
    return old.name == c.name && old.domain == c.domain && old.path == c.path;
  });
  // A cookie without an expiry is kept until the jar is cleared.
  if (!c.expires || *c.expires > now) {
    m_cookies.push_back(std::move(c));
  }
}

std::string cookie_jar::cookie_header(const parsed_url& url, clock::time_point now) const {
  const std::string host = canonical_host(url);
  std::string out;
  for (const cookie& c : m_cookies) {
    if (c.expires && *c.expires <= now) {
      continue;
    }
    // A host-only cookie needs the exact host; a Domain cookie also goes to subdomains of its
    // domain.
    if (c.host_only ? host != c.domain : !domain_matches(host, c.domain)) {
      continue;
    }
    // Secure cookies go only when the URL's protocol is exactly "https". The order of the output
    // follows the vector, and a replaced cookie moves to the end.
    if (!path_matches(url.path(), c.path) || (c.secure && url.protocol() != "https")) {
      continue;
    }
    if (!out.empty()) {
      out += "; ";
    }
    out += c.name + "=" + c.value;
  }
  return out;
}

}  // namespace dl
