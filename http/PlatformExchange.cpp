#include "http/PlatformExchange.h"

#include "http/HttpUrl.h"
#include "platform/http/HttpEnvironment.h"

namespace http = platform::http;

http::Timeouts WithTotalDeadline(http::Timeouts timeouts) {
  if (timeouts.totalMs == 0 && timeouts.connectMs > 0 && timeouts.sendMs > 0 &&
      timeouts.receiveMs > 0) {
    timeouts.totalMs = timeouts.connectMs + timeouts.sendMs + timeouts.receiveMs;
  }
  return timeouts;
}

CPlatformExchange::Step CPlatformExchange::Open(const Options& options, std::string_view url,
                                                bool post, CHttpHeader& fields,
                                                std::string_view extraLines,
                                                std::string_view body) {
  m_request.reset();
  const HttpUrlA parts = ParseUrl(url);
  m_bSecure = parts.Secure();

  http::SessionOptions session = http::HttpSession::DefaultOptions();
  session.userAgent = options.userAgent;
  session.proxy = http::ProxyMode::kEnvironment;
  session.timeouts = WithTotalDeadline(options.timeouts);
  session.redirects = http::RedirectPolicy::kFollow;
  http::HttpConnection connection;
  if (!http::HttpConnection::Open(http::HttpSession(session), parts.host, parts.port, connection)) {
    return kStep_Connect;
  }
  m_request = std::make_unique<http::HttpRequest>(connection, post ? "POST" : "GET",
                                                  parts.path.substr(1), m_bSecure);
  // Replaces what the layer would add itself (the session's User-Agent among them).
  if (!m_request->AddHeaders(fields.FieldBlock(), true) ||
      (!extraLines.empty() && !m_request->AddHeaders(extraLines, false))) {
    return kStep_Request;
  }
  if (!m_request->Send(body)) {
    return kStep_Send;
  }
  if (!m_request->ReceiveResponse()) {
    return kStep_Receive;
  }
  return kStep_Done;
}

bool CPlatformExchange::ReadWaiting(std::vector<char>& buffer, std::size_t& got) {
  got = 0;
  std::size_t waiting = 0;
  if (!m_request->QueryDataAvailable(waiting)) {
    return false;
  }
  if (waiting == 0) {
    return true;
  }
  if (waiting > buffer.size()) {
    buffer.resize(waiting);
  }
  return m_request->Read(buffer.data(), waiting, got) && got == waiting;
}

bool CPlatformExchange::ContentLength(std::uint64_t& length) const {
  return m_request->QueryContentLength(length);
}
