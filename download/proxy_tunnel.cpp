/*
 * Builds the texts sent to an HTTP proxy: Basic credentials from the proxy's user and password, a
 * CONNECT request naming host and port, and an origin-form request rewritten into absolute form.
 * `authorization_line` turns the credentials into a header line, or into nothing when there is no
 * user. Both request builders place that line right after their request line. Nothing here
 * performs I/O.
 */
#include "download/proxy_tunnel.h"

#include "download/http_stream.h"

namespace dl {
namespace {

std::string base64(const std::string& data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes gives four characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                       (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==". Two leftover bytes give three characters and
  // "=", so "ab" becomes four characters ending in one "=".
  if (i < data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    const bool two = i + 1 < data.size();
    if (two) {
      v |= static_cast<unsigned char>(data[i + 1]) << 8;
    }
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += two ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string authorization_line(const proxy_settings& proxy) {
  const std::string value = proxy_authorization(proxy);
  return value.empty() ? std::string() : "Proxy-Authorization: " + value + "\r\n";
}

}  // namespace

std::string proxy_authorization(const proxy_settings& proxy) {
  if (proxy.user.empty()) {
    return {};
  }
  return "Basic " + base64(proxy.user + ":" + proxy.password);
}

std::string connect_request(const parsed_url& origin, const proxy_settings& proxy) {
  std::string authority = origin.to_string(parsed_url::host_component);
  authority += ":" + std::to_string(origin.port_number());
  return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
         authorization_line(proxy) + "\r\n";
}

std::string absolute_form_request(const std::string& request, const parsed_url& url,
                                  const proxy_settings& proxy) {
  // User information, path, query and fragment are left out; the target from the request stays
  // after the origin.
  constexpr int kOrigin =
      parsed_url::protocol_component | parsed_url::host_component | parsed_url::port_component;
  const std::size_t space = request.find(' ');
  const std::size_t line_end = request.find("\r\n");
  // A request whose first line lacks a space, a second space or a CRLF is returned unchanged.
  if (space == std::string::npos || line_end == std::string::npos || space > line_end) {
    return request;
  }
  const std::size_t target_end = request.find(' ', space + 1);
  if (target_end == std::string::npos || target_end > line_end) {
    return request;
  }
  return request.substr(0, space + 1) + url.to_string(kOrigin) +
         request.substr(space + 1, line_end + 2 - space - 1) + authorization_line(proxy) +
         request.substr(line_end + 2);
}

}  // namespace dl
