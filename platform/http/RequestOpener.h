// The one request opener of the setup. Every request the program makes on this layer, in
// whichever part of it, is opened here: a session with the caller's user agent, timeouts
// and redirect policy (the system trust store plus the settings record's CA file), the
// connection, the request and its header lines. The proxy is the setup's decision for the
// address (ProxyResolver.h) unless the caller asks for a direct connection by name, so a
// request cannot leave the proxy out by forgetting it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpSession.h"

namespace platform::http {

struct RequestPlan {
  std::string method = "GET";  // "GET", "HEAD", "POST" or any other token
  std::string host;
  std::uint16_t port = 0;
  std::string objectName;  // the path and query without the leading "/"
  bool secure = false;     // TLS to the origin
  RedirectPolicy redirects = RedirectPolicy::kFollow;
  // With totalMs, the longest the whole exchange may take (Send to the end of the body).
  Timeouts timeouts;
  std::string userAgent;  // empty: none
  // Complete header lines ("Name: value", CRLF between them). `replacingLines` take the
  // place of the layer's own lines of the same names; `extraLines` are added after them.
  std::string replacingLines;
  std::string extraLines;
  // ProxyMode::kNone only where a direct connection is wanted whatever the setup decided.
  ProxyMode proxy = ProxyMode::kEnvironment;
};

enum class OpenResult {
  kOpened,        // `request` is ready to be sent
  kNoConnection,  // no host or port 0 (kHttpError_InvalidParameter)
  kLinesRefused,  // a header line without a name and colon
};

// Makes the request of `plan`; the caller sends it and reads the answer. On failure
// `request` is empty, or holds the request whose lines were refused (kLinesRefused), and
// the thread's last error says why (HttpError.h).
OpenResult OpenRequest(const RequestPlan& plan, std::unique_ptr<HttpRequest>& request);

}  // namespace platform::http
