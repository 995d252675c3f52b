// CWininetHttp: the client of the family with the platform's preconfigured settings, on the
// platform HTTP layer.
//
// Every operation closes what the previous one left open and sets one request up: a new
// session (user agent "Http-connect", the setup's proxy decision, the layer's default
// timeouts, whose sum bounds the whole exchange), the connection, one request carrying the
// client's field block, the response head and its status. TLS follows the address
// (HttpUrl.h); redirects are followed by the layer, never from HTTPS to HTTP, and
// StatusCode is the status of the final response.
//
// Failures (LastError):
//   an empty address ........................... kHttpErr_BadArgument (Send),
//                                                kHttpErr_BadUrl (fetches)
//   no host or port 0 .......................... kHttpErr_Connect
//   connecting / TLS / sending / no response ... kHttpErr_Send
//   status 404 ................................. kHttpErr_NotFound
//   Content-Length absent (FetchToFile) or not
//   a number ................................... kHttpErr_Query
//   a body cut short, stalled or of another
//   size than announced ........................ kHttpErr_Incomplete
//   the file cannot be created / written ....... kHttpErr_CreateFile / kHttpErr_WriteFile
//   a memory body above kHttpMemoryLimit ....... kHttpErr_TooLarge
// Progress: FetchToFile reports kProgress_Running after every chunk written, then
// kProgress_Done, or kProgress_Failed (0, 0) when it fails; the other operations report
// nothing, and none asks ShouldStop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/HttpHeader.h"
#include "http/HttpInterface.h"
#include "http/PlatformExchange.h"

class CWininetHttp : public IWininetHttp {
 public:
  static constexpr const char* kUserAgent = "Http-connect";

  CWininetHttp() = default;
  virtual ~CWininetHttp();
  CWininetHttp(const CWininetHttp&) = delete;
  CWininetHttp& operator=(const CWininetHttp&) = delete;

  void SetProgressSink(IHttpProgressSink* sink, std::uint32_t user) override;
  // Creates the missing folders of `path`, then the file. A failure after the file was
  // opened leaves the partial file.
  bool FetchToFile(std::wstring_view url, std::wstring_view path) override;
  // Without a Content-Length any body of up to kHttpMemoryLimit bytes is taken; a longer one
  // fails with kHttpErr_TooLarge. A failure leaves `buffer` and `length` untouched.
  bool FetchToBuffer(std::wstring_view url, char*& buffer, std::uint32_t& length) override;
  void Release() override;
  int LastError() override { return m_nLastError; }
  void SetRequestField(std::string_view name, std::string_view value) override;
  int StatusCode() override { return m_nStatusCode; }
  // Status 404 fails (kHttpErr_NotFound); any other status returns its body. A body that
  // fails to arrive whole gives empty text and kHttpErr_Incomplete.
  std::string Send(std::wstring_view url, int method, std::string_view body,
                   std::wstring_view headers) override;
  std::string Send(std::string_view url, int method, std::string_view body,
                   std::string_view headers) override;

 private:
  // Sets the request up to its status; kHttpErr_None when it stands.
  HttpInterfaceError SetUp(std::string_view url, bool post, std::string_view body,
                           std::string_view headers);
  HttpInterfaceError ReadToFile(std::wstring_view path);
  HttpInterfaceError ReadToBuffer(char*& buffer, std::uint32_t& length);

  int m_nStatusCode = 0;
  bool m_bSecure = false;
  CPlatformExchange m_exchange;
  CHttpHeader m_header;
  std::uint32_t m_nUserValue = 0;
  IHttpProgressSink* m_pSink = nullptr;
  int m_nLastError = kHttpErr_None;
};
