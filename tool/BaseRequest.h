// A one-shot request for size queries and small downloads.
//
// Use: construct on the stack, optionally SetMethod (e.g. "HEAD"), OpenUrl, and when that
// succeeds exactly one of GetUrlFileSize, ReadToString or ReadToFile; the destructor
// closes everything. An object serves one URL and one thread.
//
// CBaseRequest drives the open sequence through the virtual primitives; CWinHttpRequest
// implements them on the platform HTTP layer, opening its request through the layer's one
// request opener (platform/http/RequestOpener.h), so it follows the setup's proxy decision.
// Failed platform calls are logged with ShowApiError (tool/ApiError.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpSession.h"

class CBaseRequest {
 public:
  CBaseRequest() = default;
  virtual ~CBaseRequest() = default;
  CBaseRequest(const CBaseRequest&) = delete;
  CBaseRequest& operator=(const CBaseRequest&) = delete;

  virtual const char* GetEngineName() = 0;
  // The announced Content-Length of the response. 64-bit: installers may pass 4 GiB.
  virtual bool GetUrlFileSize(std::uint64_t& size) = 0;
  // One read of up to `size` bytes: the count read (0 at the end of the body), or -1.
  virtual std::int32_t HttpRead(void* buffer, std::uint32_t size) = 0;
  virtual void CloseHandles() = 0;
  virtual bool OpenSession() = 0;
  virtual bool ConnectSession(bool secure) = 0;
  virtual bool OpenRequest(bool secure) = 0;
  virtual bool SendRequest() = 0;

  void SetMethod(const std::wstring& method) { m_strMethod = method; }
  // Header lines ("Name: value", CRLF between lines) added to the request before it is sent.
  void SetExtraHeaders(const std::wstring& headers) { m_strHeaders = headers; }
  // Connections per server for the whole process; 0 (the default) leaves the limit alone.
  void SetConnectionsPerServer(std::uint32_t count) { m_nConnsPerServer = count; }
  // The status of the final response after a successful OpenUrl; 0 before.
  int GetStatusCode() const { return m_hRequest ? m_hRequest->StatusCode() : 0; }
  // A limit on the whole of OpenUrl and the body reads after it, both attempts together,
  // in milliseconds; 0 (the default): only the idle timeouts apply.
  void SetTotalTimeout(int ms) { m_nTotalMs = ms; }

  // "http://host/path" and "https://host/path": host up to the first "/" after the scheme,
  // path after it (the "/" belongs to neither). A port stays part of the host. Fails when no
  // "/" follows the host; a URL with neither scheme gives empty host and path and succeeds.
  static bool SplitUrl(const std::wstring& url, std::wstring& host, std::wstring& path);

  // One complete attempt: session, connection, request, send, response head.
  bool OpenAndSend(const std::wstring& host, const std::wstring& path, bool secure);

  // Splits the URL and tries TLS on port 443, then clear text on port 80. A URL that names
  // HTTPS is tried over TLS only: a clear-text retry would let anyone on the path answer in
  // the server's place.
  bool OpenUrl(const std::wstring& url);

  // Whether the system reaches the internet through a proxy.
  static bool IsUseProxyConnect();
  // A process-wide connection option (handle null) into `bytes`.
  static bool QueryInternetOpt(std::uint32_t option, std::vector<std::uint8_t>& bytes,
                               const void* handle);
  // Sets a 32-bit option unless it already has that value; true when it reads back so.
  bool InternetSetOpt(std::uint32_t option, std::uint32_t value, const void* handle);

 protected:
  std::wstring m_strMethod = L"GET";
  std::wstring m_strHeaders;
  std::wstring m_strPath;
  std::wstring m_strHost;
  std::unique_ptr<platform::http::HttpSession> m_hSession;
  std::unique_ptr<platform::http::HttpConnection> m_hConnect;
  std::unique_ptr<platform::http::HttpRequest> m_hRequest;
  std::uint32_t m_nConnsPerServer = 0;
  int m_nTotalMs = 0;
  // Set by OpenUrl when a total limit applies.
  std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

class CWinHttpRequest : public CBaseRequest {
 public:
  CWinHttpRequest() = default;
  ~CWinHttpRequest() override;

  const char* GetEngineName() override { return "WinHttp"; }
  bool GetUrlFileSize(std::uint64_t& size) override;
  std::int32_t HttpRead(void* buffer, std::uint32_t size) override;
  void CloseHandles() override;
  bool OpenSession() override;
  bool ConnectSession(bool secure) override;
  bool OpenRequest(bool secure) override;
  bool SendRequest() override;

  // The whole remaining body; a failed read ends it with what was read so far.
  std::string ReadToString();
  // The whole remaining body into a new file (replacing one that exists), whatever the
  // response status. A failed read or write leaves the partial file and returns false.
  bool ReadToFile(const std::wstring& path);
};
