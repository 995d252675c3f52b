/*
 * Builds a ready-to-send request from a RequestPlan. The session starts from the defaults, so the
 * extra CA file stays the default one, and four fields are taken from the plan. The plan's header
 * lines are then added.
 */
#include "platform/http/RequestOpener.h"

namespace platform::http {

OpenResult OpenRequest(const RequestPlan& plan, std::unique_ptr<HttpRequest>& request) {
  request.reset();
  SessionOptions options = HttpSession::DefaultOptions();
  options.userAgent = plan.userAgent;
  options.proxy = plan.proxy;
  options.timeouts = plan.timeouts;
  options.redirects = plan.redirects;
  HttpConnection connection;
  if (!HttpConnection::Open(HttpSession(options), plan.host, plan.port, connection)) {
    return OpenResult::kNoConnection;
  }
  request = std::make_unique<HttpRequest>(connection, plan.method, plan.objectName, plan.secure);
  // Replacing lines go in before extra lines. When either is refused, `request` keeps the request
  // built so far.
  if ((!plan.replacingLines.empty() && !request->AddHeaders(plan.replacingLines, true)) ||
      (!plan.extraLines.empty() && !request->AddHeaders(plan.extraLines, false))) {
    return OpenResult::kLinesRefused;
  }
  return OpenResult::kOpened;
}

}  // namespace platform::http
