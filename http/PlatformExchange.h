// One request on the platform HTTP layer, opened the way both platform clients open it:
// a fresh session (user agent, the setup's proxy decision, timeouts with a total deadline
// (WithTotalDeadline), redirects followed but never from HTTPS down to HTTP, the system
// trust store plus the settings record's CA file), a connection, one request with the
// client's field block, the caller's extra lines and body, then the response head.
//
// The request stays open after Open until Close or the next Open, so the caller reads the
// head and the body from it. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/HttpHeader.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpSession.h"

class CPlatformExchange {
 public:
  // The step of Open that failed.
  enum Step {
    kStep_Done,     // the response head has arrived
    kStep_Connect,  // no connection could be described (no host, port 0)
    kStep_Request,  // the request could not be made or its fields were refused
    kStep_Send,     // connecting, the TLS handshake or sending failed
    kStep_Receive,  // the response head did not arrive
  };

  struct Options {
    std::string userAgent;
    platform::http::Timeouts timeouts;
  };

  // `url` is a narrow address split by ParseUrl; `post` chooses POST over GET. `fields` gets
  // its default fields inserted (they stay). `extraLines` are complete header lines joined
  // by "\r\n" (may be empty).
  Step Open(const Options& options, std::string_view url, bool post, CHttpHeader& fields,
            std::string_view extraLines, std::string_view body);
  void Close() { m_request.reset(); }

  // After a successful Open.
  platform::http::HttpRequest& Request() { return *m_request; }
  bool Secure() const { return m_bSecure; }

  // The body loop: waits for the next bytes and reads all that wait into `buffer` (grown
  // to their count when more wait than it holds). `got` is 0 at the end of the body.
  // False when the body fails (cut short, stalled past the receive timeout).
  bool ReadWaiting(std::vector<char>& buffer, std::size_t& got);

  // The announced Content-Length; false when absent or not a number.
  bool ContentLength(std::uint64_t& length) const;

 private:
  std::unique_ptr<platform::http::HttpRequest> m_request;
  bool m_bSecure = false;
};

// `timeouts` with a total limit where it has none: the sum of the connect, send and receive
// limits, so that the exchange as a whole ends within them, however slowly a server trickles
// its head or body. Unchanged when any of the three is 0 (no limit).
platform::http::Timeouts WithTotalDeadline(platform::http::Timeouts timeouts);

// The read chunk of both platform clients.
inline constexpr std::size_t kHttpReadChunk = 4096;
