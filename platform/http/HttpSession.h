// Sessions and connections of the platform HTTP layer.
//
// A session is a set of options (user agent, proxy, timeouts, redirect policy, trusted
// authorities); a connection adds the server's host and port. Neither opens a socket: the
// request (HttpRequest.h) does, when it is sent. Both are plain values, so a request never
// depends on the lifetime of the session or connection it was made from.
#pragma once

#include <cstdint>
#include <string>

namespace platform::http {

enum class ProxyMode {
  kNone,  // connect directly, whatever the environment says
  // The setup's proxy decision for each address (ProxyResolver.h): a program's choice, else
  // the desktop's resolver, else https_proxy / http_proxy / all_proxy honouring no_proxy.
  kEnvironment,
};

enum class RedirectPolicy {
  kFollow,  // follow up to 10 redirections, but never from HTTPS down to clear HTTP
  kNever,   // hand every 3xx response to the caller
};

// In milliseconds; 0 means no limit. The send and receive limits bound the time without
// any progress while the request is sent or the response awaited or read; the total limit
// bounds the whole request, from Send to the end of the body (redirections included), so a
// server that keeps trickling bytes cannot hold it for ever.
struct Timeouts {
  int connectMs = 60000;
  int sendMs = 30000;
  int receiveMs = 30000;
  int totalMs = 0;
};

struct SessionOptions {
  std::string userAgent;                      // empty: no User-Agent header
  ProxyMode proxy = ProxyMode::kEnvironment;  // direct only when a caller says so
  Timeouts timeouts;
  RedirectPolicy redirects = RedirectPolicy::kFollow;
  // Trusted authorities: the system store, always with verification on, plus the
  // certificates of this PEM file when it is not empty. An unreadable file fails every
  // TLS request of the session.
  std::string extraCaFile;
};

class HttpSession {
 public:
  // The extra CA file defaults to DefaultExtraCaFile() (HttpEnvironment.h).
  explicit HttpSession(SessionOptions options);
  static SessionOptions DefaultOptions();

  const SessionOptions& Options() const { return m_options; }
  void SetTimeouts(const Timeouts& timeouts) { m_options.timeouts = timeouts; }
  void SetRedirectPolicy(RedirectPolicy policy) { m_options.redirects = policy; }

 private:
  SessionOptions m_options;
};

class HttpConnection {
 public:
  // Fails (false, kHttpError_InvalidParameter) for an empty host or port 0. The host is
  // not resolved here; a host that is no valid name fails when a request is sent.
  static bool Open(const HttpSession& session, std::string host, std::uint16_t port,
                   HttpConnection& out);

  HttpConnection() = default;
  const SessionOptions& Options() const { return m_options; }
  const std::string& Host() const { return m_host; }
  std::uint16_t Port() const { return m_port; }

 private:
  SessionOptions m_options;
  std::string m_host;
  std::uint16_t m_port = 0;
};

}  // namespace platform::http
