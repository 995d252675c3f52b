/*
 * Builds a request plan from a parsed address and the caller's options, opens it on the platform
 * HTTP layer, sends the body and waits for the response head. Each failing stage maps to a Step
 * value. The opened request is kept for ReadWaiting and ContentLength to read from.
 */
#include "http/PlatformExchange.h"

#include "http/HttpUrl.h"
#include "platform/http/RequestOpener.h"

namespace http = platform::http;

// A total is filled in only when all three limits are set and none is given; for example, 5000,
// 5000 and 10000 give 20000.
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
  // Dropping the previous request first means that a failed Open leaves no request open.
  m_request.reset();
  const HttpUrlA parts = ParseUrl(url);
  m_bSecure = parts.Secure();

  http::RequestPlan plan;
  plan.method = post ? "POST" : "GET";
  plan.host = parts.host;
  plan.port = parts.port;
  // The parsed path starts with "/", either as the default or as the text from the first slash, so
  // substr(1) leaves the object name without it.
  plan.objectName = parts.path.substr(1);
  plan.secure = m_bSecure;
  plan.redirects = http::RedirectPolicy::kFollow;
  plan.timeouts = WithTotalDeadline(options.timeouts);
  plan.userAgent = options.userAgent;
  // Replaces what the layer would add itself (the session's User-Agent among them).
  plan.replacingLines = fields.FieldBlock();
  plan.extraLines = extraLines;
  switch (http::OpenRequest(plan, m_request)) {
    case http::OpenResult::kOpened:
      break;
    case http::OpenResult::kNoConnection:
      return kStep_Connect;
    case http::OpenResult::kLinesRefused:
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
  // A read shorter than the count announced as waiting is treated as a failure of the body.
  return m_request->Read(buffer.data(), waiting, got) && got == waiting;
}

bool CPlatformExchange::ContentLength(std::uint64_t& length) const {
  return m_request->QueryContentLength(length);
}
