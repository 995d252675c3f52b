/*
 * Splits a URL text into protocol, user information, host, port, path, query and fragment, and
 * joins chosen components back into text. `parse` rejects any text holding blanks or control
 * bytes, then walks the rest left to right, dropping each component from the front of a view as it
 * is taken. The throwing constructor wraps `parse`, while `port_number` and `to_string` only read
 * the stored components.
 */
#include "download/parsed_url.h"

#include <algorithm>
#include <cctype>

#include <boost/system/system_error.hpp>

#include "platform/HostPort.h"
#include "platform/TextTools.h"

namespace dl {
namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Blanks and control bytes never belong in a URL; letting them through would let an
// address add lines to the request header.
bool has_forbidden_byte(std::string_view text) {
  // Bytes 0x00 to 0x20 and 0x7f are refused; bytes from 0x80 upward pass.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

}  // namespace

parsed_url parsed_url::parse(std::string_view text, boost::system::error_code& ec) {
  // Each failure returns a default URL: empty protocol and host, so `empty()` is true, and path
  // "/".
  const auto fail = [&ec] {
    ec = make_error_code(boost::system::errc::invalid_argument);
    return parsed_url{};
  };
  ec.clear();
  if (has_forbidden_byte(text)) {
    return fail();
  }

  parsed_url url;
  const std::size_t colon = text.find(':');
  // The scheme must be non-empty and followed by "://": "mailto:x" and "://h" both fail here.
  if (colon == std::string_view::npos || colon == 0 || text.substr(colon + 1, 2) != "//") {
    return fail();
  }
  const std::string_view scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) {
    return fail();
  }
  url.m_protocol = platform::LowerAscii(scheme);
  std::string_view rest = text.substr(colon + 3);

  // User information: an at sign inside the authority and before any "[".
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  // The last at sign inside the authority counts, so "a@b@host" gives user info "a@b". One that
  // comes after a "[" is left to the host, as in "[::1@x]".
  const std::size_t at = rest.substr(0, authority_end).rfind('@');
  if (at != std::string_view::npos && rest.substr(0, at).find('[') == std::string_view::npos) {
    url.m_user_info = std::string(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }

  // Host and port, by the platform's rules (brackets for IPv6, ports 1 to 65535); the port
  // is kept as written.
  const std::size_t host_port_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view host_port = rest.substr(0, host_port_end);
  // A port of 0 after the call means none was written.
  std::uint16_t port = 0;  // no port written: SplitHostPort never gives 0 for a written one
  if (!platform::SplitHostPort(host_port, 0, url.m_host, port)) {
    return fail();
  }
  url.m_ipv6 = host_port.starts_with('[');
  if (port != 0) {
    // The port text is what follows the last colon, so "[::1]:8080" keeps "8080" and the colons
    // inside the brackets do not matter.
    url.m_port = std::string(host_port.substr(host_port.rfind(':') + 1));
  }
  rest.remove_prefix(host_port_end);

  // Path, query, fragment.
  const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  if (path_end > 0) {
    url.m_path = std::string(rest.substr(0, path_end));
  }
  rest.remove_prefix(path_end);
  if (!rest.empty() && rest.front() == '?') {
    const std::size_t end = std::min(rest.find('#'), rest.size());
    // The query leaves out its "?" and stops before any "#": "?a=b#f" gives "a=b".
    url.m_query = std::string(rest.substr(1, end - 1));
    rest.remove_prefix(end);
  }
  if (!rest.empty() && rest.front() == '#') {
    // The fragment is everything after the first "#", further "#" signs included.
    url.m_fragment = std::string(rest.substr(1));
  }
  return url;
}

parsed_url::parsed_url(std::string_view text) {
  boost::system::error_code ec;
  *this = parse(text, ec);
  if (ec) {
    throw boost::system::system_error(ec, "parsed_url");
  }
}

std::uint16_t parsed_url::port_number() const {
  if (!m_port.empty()) {
    return static_cast<std::uint16_t>(std::stoul(m_port));
  }
  if (m_protocol == "http") {
    return 80;
  }
  if (m_protocol == "https") {
    return 443;
  }
  if (m_protocol == "ftp") {
    return 21;
  }
  return 0;
}

// Only selected components are written, each with its own separator, so `host_header_mask` gives
// "example.com:8080", or only "example.com" when no port was written.
std::string parsed_url::to_string(int mask) const {
  std::string out;
  if ((mask & protocol_component) != 0) {
    out += m_protocol + "://";
  }
  if ((mask & user_info_component) != 0 && !m_user_info.empty()) {
    out += m_user_info + "@";
  }
  if ((mask & host_component) != 0) {
    // The brackets of an IPv6 host are put back here.
    out += m_ipv6 ? "[" + m_host + "]" : m_host;
  }
  if ((mask & port_component) != 0 && !m_port.empty()) {
    out += ":" + m_port;
  }
  if ((mask & path_component) != 0) {
    out += m_path;
  }
  if ((mask & query_component) != 0 && !m_query.empty()) {
    out += "?" + m_query;
  }
  if ((mask & fragment_component) != 0 && !m_fragment.empty()) {
    out += "#" + m_fragment;
  }
  return out;
}

}  // namespace dl
