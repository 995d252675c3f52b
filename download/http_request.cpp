/*
 * Builds the request text and a record of what was sent from a copy of the options. Every header
 * that is written at a fixed place is taken out of the options with take(). The options that
 * remain are then written in list order as extra headers, so none of them appears twice.
 */
#include "download/http_request.h"

#include "platform/TextTools.h"

namespace dl {
namespace {

// Takes the option's value and removes it from `options`, or gives the fallback.
std::string take(option_list& options, std::string_view key, std::string fallback) {
  // An option that is present but empty yields "" rather than the fallback.
  if (const std::string* value = options.find(key)) {
    fallback = *value;
    options.remove(key);
  }
  return fallback;
}

}  // namespace

http_request build_request(option_list options, parsed_url& url, const cookie_jar& jar,
                           boost::system::error_code& ec) {
  ec.clear();
  http_request request;
  // The "_url" option is removed even when it is empty or fails to parse. On a parse error the
  // request goes back partly filled, with `ec` set, and `url` is unchanged.
  if (const std::string* replacement = options.find(opt::url)) {
    const std::string value = *replacement;
    options.remove(opt::url);
    if (!value.empty()) {
      parsed_url parsed = parsed_url::parse(value, ec);
      if (ec) {
        return request;
      }
      url = std::move(parsed);
      request.record.insert(opt::url, value);
    }
  }

  request.method = take(options, opt::request_method, "GET");
  const std::string version = take(options, opt::http_version, "HTTP/1.1");
  const std::string host = take(options, opt::host, url.to_string(parsed_url::host_header_mask));
  const std::string accept = take(options, opt::accept, default_accept);
  const std::string user_agent = take(options, opt::user_agent, default_user_agent);
  request.record.insert(opt::request_method, request.method);
  request.record.insert(opt::http_version, version);
  request.record.insert(opt::host, host);
  request.record.insert(opt::accept, accept);
  request.record.insert(opt::user_agent, user_agent);

  // The cookies are looked up after any URL replacement, so they match the host and path actually
  // requested.
  const std::string cookies = jar.cookie_header(url);
  const std::string connection = take(options, opt::connection, "close");
  if (!cookies.empty()) {
    request.record.insert(opt::cookie, cookies);
  }
  request.record.insert(opt::connection, connection);
  // The comparison ignores case, so "Close" also marks the request.
  request.connection_close = platform::EqualsNoCase(connection, "close");

  const std::string body = take(options, opt::request_body, "");
  // Example: a 5-byte body with no Content-Length option in any letter case adds "Content-Length"
  // with the value "5" to the extra options. An empty body adds nothing.
  if (!body.empty() && options.find_nocase(opt::content_length) == nullptr) {
    options.insert(opt::content_length, std::to_string(body.size()));
  }

  const std::string target = url.to_string(parsed_url::target_mask);
  std::string& text = request.text;
  text.reserve(256 + body.size());
  text += request.method + " " + target + " " + version + "\r\n";
  text += "Host: " + host + "\r\n";
  text += "Accept: " + accept + "\r\n";
  text += "User-Agent: " + user_agent + "\r\n";
  if (!cookies.empty()) {
    text += "Cookie: " + cookies + "\r\n";
  }
  text += "Connection: " + connection + "\r\n";
  for (const auto& [key, value] : options) {
    // Keys beginning with "_" are internal and are neither sent nor recorded.
    if (!key.empty() && key.front() == '_') {
      continue;
    }
    text += key + ": " + value + "\r\n";
    request.record.insert(key, value);
  }
  text += "\r\n";
  text += body;
  request.record.insert(opt::path, target);
  return request;
}

}  // namespace dl
