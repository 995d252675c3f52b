// One HTTP/1.1 request on a connection, with a pull-style body.
//
// Order of use: construct, optionally AddHeaders, Send, ReceiveResponse, then any of the
// header queries and QueryDataAvailable / Read until a read gives 0 bytes. Every call
// blocks the calling thread until it is done or a timeout of the session ends it; a request
// is used by one thread at a time. Failures return false and record the code for the
// thread (HttpError.h).
//
// Memory stays bounded whatever the size of the body: the transfer is paused while about
// kBodyBufferLimit bytes wait unread and resumes as the caller reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/HttpSession.h"

namespace platform::http {

class HttpRequest {
 public:
  static constexpr std::size_t kBodyBufferLimit = 64 * 1024;

  // `objectName` is the path and query of the request without its leading "/". `secure`
  // chooses TLS. Methods: "GET", "HEAD", "POST" and any other token.
  HttpRequest(const HttpConnection& connection, std::string method, std::string objectName,
              bool secure);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Adds complete header lines ("Name: value", separated by CRLF or LF) to the request.
  // With `replace`, a line first removes the lines of the same name (case-insensitive) that
  // were added before. Fails on a line without a name and colon, or after Send.
  bool AddHeaders(std::string_view lines, bool replace);

  // Connects (through the proxy, with the TLS handshake) and sends the request with
  // `body`, if any.
  bool Send(std::string_view body = {});

  // Waits for the final response head. Redirections are followed here by the session's
  // policy; a response that is not followed is the final one.
  bool ReceiveResponse();

  // After ReceiveResponse.
  int StatusCode() const;
  // The value of the first header of that name (case-insensitive); fails with
  // kHttpError_HeaderNotFound when there is none.
  bool QueryHeader(std::string_view name, std::string& value) const;
  // Content-Length as a number; fails with kHttpError_HeaderNotFound when absent and with
  // kHttpError_InvalidServerResponse when it is not a decimal number.
  bool QueryContentLength(std::uint64_t& length) const;
  // The response head as received (status line and fields, each ending in CRLF).
  std::string RawHeaders() const;
  // The address the final response came from.
  std::string EffectiveUrl() const;

  // Waits until body bytes are ready or the body has ended; `bytes` is how many can be read
  // without waiting, 0 at the end of the body. A body cut short or a stalled server fails.
  bool QueryDataAvailable(std::size_t& bytes);
  // Reads up to `size` bytes, waiting for at least one; `bytesRead` is 0 at the end.
  bool Read(void* buffer, std::size_t size, std::size_t& bytesRead);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::http
