// CWinHttp: the client of the family with adjustable timeouts, on the platform HTTP layer.
//
// Every operation closes what the previous one left open and runs one exchange: a new
// session (user agent "Microsoft Internet Explorer", the setup's proxy decision, the stored
// timeouts, whose sum bounds the whole exchange), the connection, one request carrying the
// client's field block, the response head. TLS follows the address (HttpUrl.h); redirects
// are followed by the layer, never from HTTPS to HTTP, and StatusCode is the status of the
// final response.
//
// Failures (LastError):
//   no host or port 0 .......................... kHttpErr_Connect
//   connecting / TLS / sending fails ........... kHttpErr_Send
//   the response head does not arrive .......... kHttpErr_Open (FetchToBuffer: any exchange
//                                                 failure is kHttpErr_Open)
//   status 404 ................................. kHttpErr_NotFound
//   no Content-Length (fetches) ................ kHttpErr_Query
//   a body cut short or stalled ................ kHttpErr_Incomplete
//   the file cannot be created / written ....... kHttpErr_CreateFile / kHttpErr_WriteFile
//   a memory body above kHttpMemoryLimit ....... kHttpErr_TooLarge
// Progress: FetchToFile reports kProgress_Running after every write (total: the announced
// length); no operation reports kProgress_Done or kProgress_Failed, and none asks ShouldStop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/HttpHeader.h"
#include "http/HttpInterface.h"
#include "http/PlatformExchange.h"

class CWinHttp : public IWinHttp {
 public:
  static constexpr const char* kUserAgent = "Microsoft Internet Explorer";
  static constexpr int kDefaultTimeoutMs = 5000;

  CWinHttp() = default;
  virtual ~CWinHttp();
  CWinHttp(const CWinHttp&) = delete;
  CWinHttp& operator=(const CWinHttp&) = delete;

  void SetProgressSink(IHttpProgressSink* sink, std::uint32_t user) override;
  // The whole body into `path`, created or truncated, given the announced length before
  // the first write. On any failure the file is deleted; a body shorter than announced
  // fails with kHttpErr_Incomplete.
  bool FetchToFile(std::wstring_view url, std::wstring_view path) override;
  // Needs a Content-Length of at most kHttpMemoryLimit; the buffer holds exactly that many
  // bytes. A failure leaves `buffer` and `length` untouched.
  bool FetchToBuffer(std::wstring_view url, char*& buffer, std::uint32_t& length) override;
  void Release() override;
  int LastError() override { return m_nLastError; }
  void SetRequestField(std::string_view name, std::string_view value) override;
  int StatusCode() override { return m_nStatusCode; }
  // Status 404 is a failure (kHttpErr_NotFound); any other status returns its body (a 500
  // with a page returns the page, LastError unchanged). A body that fails to arrive whole
  // gives empty text and kHttpErr_Incomplete.
  std::string Send(std::wstring_view url, int method, std::string_view body,
                   std::wstring_view headers) override;
  std::string Send(std::string_view url, int method, std::string_view body,
                   std::string_view headers) override;
  void SetTimeouts(int connectMs, int sendMs, int receiveMs) override;

 private:
  // Opens the exchange; on failure stores the step's error and returns false.
  bool Exchange(std::string_view url, bool post, std::string_view body, std::string_view headers);
  // The exchange of a fetch up to its announced length and status; on failure stores the
  // error (any exchange failure as kHttpErr_Open when `exchangeIsOpen`).
  bool OpenFetch(std::wstring_view url, bool exchangeIsOpen, std::uint64_t& total);
  void Fail(HttpInterfaceError error) { m_nLastError = error; }

  int m_nStatusCode = 0;
  bool m_bSecure = false;
  CPlatformExchange m_exchange;
  int m_nConnectTimeout = kDefaultTimeoutMs;
  int m_nSendTimeout = kDefaultTimeoutMs;
  int m_nReceiveTimeout = kDefaultTimeoutMs;
  CHttpHeader m_header;
  std::uint32_t m_nUserValue = 0;
  IHttpProgressSink* m_pSink = nullptr;
  int m_nLastError = kHttpErr_None;
};
