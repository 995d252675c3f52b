/*
 * Keeps session options, fills the default for the extra CA file, and checks host and port when a
 * connection is opened, copying the session's options into it so that requests can copy them in
 * turn.
 */
#include "platform/http/HttpSession.h"

#include <utility>

#include "platform/http/HttpEnvironment.h"
#include "platform/http/HttpError.h"

namespace platform::http {

HttpSession::HttpSession(SessionOptions options) : m_options(std::move(options)) {}

SessionOptions HttpSession::DefaultOptions() {
  SessionOptions options;
  options.extraCaFile = DefaultExtraCaFile();
  return options;
}

bool HttpConnection::Open(const HttpSession& session, std::string host, std::uint16_t port,
                          HttpConnection& out) {
  // On failure `out` is left as it was.
  if (host.empty() || port == 0) {
    SetLastError(kHttpError_InvalidParameter, host.empty() ? "no server name" : "no port");
    return false;
  }
  out.m_options = session.Options();
  out.m_host = std::move(host);
  out.m_port = port;
  return true;
}

}  // namespace platform::http
