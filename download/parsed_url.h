// A URL split into its components:
//   protocol "://" [user-info "@"] host [":" port] [path] ["?" query] ["#" fragment]
// Every component is narrow text as written (no percent-decoding); the protocol is
// lower-cased, the path is "/" when the address has none, and an IPv6 host is kept without
// its brackets (with `ipv6_host()` true).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace dl {

class parsed_url {
 public:
  // Component bits for `to_string`.
  enum component : int {
    protocol_component = 1,   // "http://"
    user_info_component = 2,  // "user:password@"
    host_component = 4,       // "example.com", "[::1]"
    port_component = 8,       // ":8080", only when a port was written
    path_component = 16,      // "/dir/file"
    query_component = 32,     // "?a=b", only when present
    fragment_component = 64,  // "#part", only when present
    full_mask = 127,
    host_header_mask = host_component | port_component,
    target_mask = path_component | query_component | fragment_component,
  };

  parsed_url() = default;

  // Parses `text`; on failure sets `ec` to the invalid-argument error and returns an empty
  // URL.
  static parsed_url parse(std::string_view text, boost::system::error_code& ec);

  // Parses `text`; throws boost::system::system_error (invalid argument) on failure.
  explicit parsed_url(std::string_view text);

  const std::string& protocol() const { return m_protocol; }
  const std::string& user_info() const { return m_user_info; }
  const std::string& host() const { return m_host; }
  bool ipv6_host() const { return m_ipv6; }
  const std::string& port() const { return m_port; }  // digits as written, or empty
  const std::string& path() const { return m_path; }
  const std::string& query() const { return m_query; }
  const std::string& fragment() const { return m_fragment; }
  bool empty() const { return m_protocol.empty() && m_host.empty(); }

  // The written port, else 80 for "http", 443 for "https", 21 for "ftp", 0 otherwise.
  std::uint16_t port_number() const;

  // The selected components concatenated in the fixed order of `component`.
  std::string to_string(int mask = full_mask) const;

  bool operator==(const parsed_url&) const = default;

 private:
  std::string m_protocol;
  std::string m_user_info;
  std::string m_host;
  bool m_ipv6 = false;
  std::string m_port;
  std::string m_path = "/";
  std::string m_query;
  std::string m_fragment;
};

}  // namespace dl
