// An ordered list of (key, value) pairs of narrow text: the options of a request and the
// header lines of a response.
//
// Keys that begin with "_" are options of the stream itself and are never sent as headers:
//   "_request_method" (default "GET"), "_http_version" (default "HTTP/1.1"),
//   "_request_body" (bytes after the header), "_url" (a URL to use instead of the stream's),
//   "_status_code" (in a response: the status in decimal), "_path" (in the record of a sent
//   request: the request target).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dl {

class option_list {
 public:
  using value_type = std::pair<std::string, std::string>;
  using const_iterator = std::vector<value_type>::const_iterator;

  option_list() = default;
  option_list(std::initializer_list<value_type> pairs) : m_items(pairs) {}

  // Appends a pair; an existing pair with the same key stays.
  void insert(std::string key, std::string value);

  // The value of the first pair whose key is exactly `key`, or null. The pointer is valid
  // until the list changes.
  const std::string* find(std::string_view key) const;

  // As `find`, comparing keys without regard to ASCII case (for response headers, whose
  // names are kept as the server wrote them).
  const std::string* find_nocase(std::string_view key) const;

  // The value of `key` (exact match), or `fallback` when absent.
  std::string get(std::string_view key, std::string_view fallback = {}) const;

  // Removes every pair with this key; returns how many were removed.
  std::size_t remove(std::string_view key);

  void clear() { m_items.clear(); }
  bool empty() const { return m_items.empty(); }
  std::size_t size() const { return m_items.size(); }
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }

  bool operator==(const option_list&) const = default;

 private:
  std::vector<value_type> m_items;
};

// Header names the downloader and the stream use as option keys.
namespace opt {
inline constexpr const char* request_method = "_request_method";
inline constexpr const char* http_version = "_http_version";
inline constexpr const char* request_body = "_request_body";
inline constexpr const char* status_code = "_status_code";
inline constexpr const char* path = "_path";
inline constexpr const char* url = "_url";
inline constexpr const char* host = "Host";
inline constexpr const char* accept = "Accept";
inline constexpr const char* user_agent = "User-Agent";
inline constexpr const char* connection = "Connection";
inline constexpr const char* proxy_connection = "Proxy-Connection";
inline constexpr const char* range = "Range";
inline constexpr const char* if_range = "If-Range";
inline constexpr const char* cookie = "Cookie";
inline constexpr const char* referer = "Referer";
inline constexpr const char* content_type = "Content-Type";
inline constexpr const char* content_length = "Content-Length";
inline constexpr const char* content_range = "Content-Range";
inline constexpr const char* accept_encoding = "Accept-Encoding";
inline constexpr const char* transfer_encoding = "Transfer-Encoding";
inline constexpr const char* content_encoding = "Content-Encoding";
}  // namespace opt

}  // namespace dl
