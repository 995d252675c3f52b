// CHttpSocket: the client of the family that speaks HTTP/1.1 itself over one plain TCP
// socket. It has no TLS, so it refuses every address that would need it ("https://", or port
// 443): such a fetch returns false at once, LastError unchanged, nothing reported. It has no
// Send; both fetches use GET.
//
// One fetch (at most kTotalTimeoutMs, 20 s, as a whole): resolve the host (IPv4 addresses
// first, IPv6 where the host has none), connect with a 10 s receive timeout, send
// CHttpHeader::RequestText with "Host" set to the host, gather the response head across
// receives until "\r\n\r\n" (at most kHeadLimit bytes), then receive the body. Statuses 301 to 399
// with a Location are followed, at most kMaxRedirects times: a relative one by a new request on the
// same connection (when the redirect's body could be skipped; else on a new one), an absolute one
// by a new connection. A body without Content-Length ends when the server closes the connection; a
// chunked body is not supported (kHttpErr_BadHeader).
//
// Failures (LastError):
//   the host cannot be resolved ................ kHttpErr_Resolve (FetchToBuffer: kHttpErr_Open)
//   no socket / the connection fails ........... kHttpErr_Socket / kHttpErr_Connect
//                                                (FetchToBuffer: kHttpErr_Open for both)
//   the request cannot be sent ................. kHttpErr_Send
//   a receive fails or times out, or the fetch
//   passes its total limit ..................... kHttpErr_Socket
//   status 400 ................................. kHttpErr_NotFound
//   the head is longer than kHeadLimit, or the
//   body is chunked ............................ kHttpErr_BadHeader
//   more than kMaxRedirects redirects .......... kHttpErr_Open
//   the server closes before the announced end,
//   or a memory body runs past it .............. kHttpErr_Incomplete
//   the sink asked to stop ..................... kHttpErr_Cancelled
//   the file cannot be created / written ....... kHttpErr_CreateFile / kHttpErr_WriteFile
//   a memory body announced as 0, unannounced or
//   above kHttpMemoryLimit ..................... kHttpErr_TooLarge
// FetchToFile asks ShouldStop before every receive and reports kProgress_Running after every
// chunk written, kProgress_Done at the end, kProgress_Failed (0, 0) when a step after the
// connection fails; a failed fetch never leaves its file. FetchToBuffer reports nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/HttpHeader.h"
#include "http/HttpInterface.h"

// Where a fetch of CHttpSocket puts the body (HttpSocket.cpp).
class CSocketBodyTarget;

class CHttpSocket : public ISocketHttp {
 public:
  static constexpr int kReceiveTimeoutMs = 10000;
  // The whole of one fetch, redirects included: the connect and the receive limit together,
  // so a server that trickles its head or body cannot hold a fetch for ever.
  static constexpr int kTotalTimeoutMs = 2 * kReceiveTimeoutMs;
  static constexpr std::size_t kReceiveChunk = 4096;
  static constexpr std::size_t kHeadLimit = 64 * 1024;
  static constexpr int kMaxRedirects = 10;

  CHttpSocket() = default;
  virtual ~CHttpSocket();
  CHttpSocket(const CHttpSocket&) = delete;
  CHttpSocket& operator=(const CHttpSocket&) = delete;

  void SetProgressSink(IHttpProgressSink* sink, std::uint32_t user) override;
  // The folders of `path` must exist.
  bool FetchToFile(std::wstring_view url, std::wstring_view path) override;
  // Needs a Content-Length of 1 to kHttpMemoryLimit. On failure `buffer` is null and
  // `length` 0.
  bool FetchToBuffer(std::wstring_view url, char*& buffer, std::uint32_t& length) override;
  void Release() override;
  int LastError() override { return m_nLastError; }
  void SetRequestField(std::string_view name, std::string_view value) override;
  int StatusCode() override { return m_nStatusCode; }
  std::wstring ServerAddress() override { return m_strServerAddress; }

 private:
  enum class Outcome {
    kDone,          // the body is complete
    kRefused,       // the address needs TLS; nothing was done
    kNoConnection,  // resolving or connecting failed (ConnectServer stored the error)
    kFailed,        // a later step failed
  };

  // Resolves and connects; on failure stores the error and returns false.
  bool ConnectServer(const std::string& host, std::uint16_t port);
  void CloseSocket();
  // One fetch with its redirects. kFailed with kHttpErr_None: a redirect to an address this
  // client refuses.
  Outcome Fetch(std::wstring_view url, CSocketBodyTarget& target, HttpInterfaceError& error);
  HttpInterfaceError Receive(CSocketBodyTarget& target, std::string& into, bool& closed);
  HttpInterfaceError ReadHead(CSocketBodyTarget& target, CHttpHeader& head);
  HttpInterfaceError ReadBody(CSocketBodyTarget& target, const CHttpHeader& head);
  // Drops a redirect's body so that the connection can carry the next request; false when
  // the connection cannot be reused.
  bool SkipBody(CSocketBodyTarget& target, const CHttpHeader& head);
  HttpInterfaceError SendAll(const std::string& text);

  int m_nStatusCode = 0;
  int m_socket = -1;
  std::wstring m_strServerAddress;
  CHttpHeader m_header;
  std::uint32_t m_nUserValue = 0;
  IHttpProgressSink* m_pSink = nullptr;
  int m_nLastError = kHttpErr_None;
  std::string m_pending;  // bytes received past what the current step consumed
  std::chrono::steady_clock::time_point m_deadline;  // of the fetch under way
};
