/*
 * Fetches one URL over the platform HTTP layer. OpenUrl splits the URL, may set an overall
 * deadline, then runs OpenAndSend, which opens a session, applies the per-server connection cap,
 * connects, opens the request and sends it. Each stage stores its handle in a member that the next
 * stage checks before using it. A failed secure attempt is retried in clear unless the URL itself
 * begins with https. After a successful send, callers read the content length or the body in
 * pieces, into a string or into a file, and each failure is logged with the HTTP layer's last
 * error and its text.
 */
#include "tool/BaseRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "log/Log.h"
#include "platform/FdIo.h"
#include "platform/HostPort.h"
#include "platform/TextConvert.h"
#include "platform/WebScheme.h"
#include "platform/http/HttpEnvironment.h"
#include "platform/http/HttpError.h"
#include "platform/http/RequestOpener.h"
#include "system/UrlSplit.h"
#include "tool/ApiError.h"

namespace http = platform::http;

namespace {

// Default ports, used when the host text names no port of its own.
constexpr std::uint16_t kSecurePort = 443;
constexpr std::uint16_t kClearPort = 80;
// Buffer sizes for ReadToString and ReadToFile.
constexpr std::size_t kStringChunk = 2047;
constexpr std::size_t kFileChunk = 4096;

// Logs the HTTP layer's current last error and its text under the failing call's name and
// `context`.
void ReportFailure(const char* api, const char* context) {
  ShowApiError(api, http::LastError(), &http::ErrorText, context);
}

}  // namespace

// Both outputs are cleared first, so no value from an earlier call is passed on to ::SplitUrl.
bool CBaseRequest::SplitUrl(const std::wstring& url, std::wstring& host, std::wstring& path) {
  host.clear();
  path.clear();
  return ::SplitUrl(url, host, path);
}

bool CBaseRequest::OpenAndSend(const std::wstring& host, const std::wstring& path, bool secure) {
  // Stored because ConnectSession and OpenRequest read these members, not parameters.
  m_strHost = host;
  m_strPath = path;
  if (!OpenSession()) {
    return false;
  }
  // Zero leaves the connection limits as they are; otherwise both limits get the same value.
  if (m_nConnsPerServer != 0) {
    InternetSetOpt(http::kOption_MaxConnsPerServer, m_nConnsPerServer, nullptr);
    InternetSetOpt(http::kOption_MaxConnsPer10Server, m_nConnsPerServer, nullptr);
  }
  return ConnectSession(secure) && OpenRequest(secure) && SendRequest();
}

bool CBaseRequest::OpenUrl(const std::wstring& url) {
  std::wstring host;
  std::wstring path;
  if (!SplitUrl(url, host, path)) {
    return false;
  }
  // Set once, before both attempts, so a clear-text retry only gets the time the secure attempt
  // left; with no positive total, m_deadline is not touched here.
  if (m_nTotalMs > 0) {
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTotalMs);
  }
  if (OpenAndSend(host, path, true)) {
    return true;
  }
  // A URL that explicitly asks for https must not fall back to clear text; any other scheme, or
  // none, gets a second try on port 80.
  std::size_t prefix = 0;
  if (platform::LeadingWebScheme(url, prefix) == platform::WebScheme::kHttps) {
    return false;
  }
  return OpenAndSend(host, path, false);
}

bool CBaseRequest::IsUseProxyConnect() {
  return http::SystemUsesProxy();
}

bool CBaseRequest::QueryInternetOpt(std::uint32_t option, std::vector<std::uint8_t>& bytes,
                                    const void* handle) {
  // The first call, with no buffer, is expected to fail and report the needed size; if it succeeds
  // instead, the option counts as unreadable.
  std::uint32_t size = 0;
  if (http::QueryOption(option, nullptr, &size, handle)) {
    return false;
  }
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
  if (buffer == nullptr) {
    LOG_INFO("ERR: new %d bytes fail!", static_cast<int>(size));
    return false;
  }
  if (!http::QueryOption(option, buffer.get(), &size, handle)) {
    LOG_INFO("ERR: InternetQueryOption fail! 0x%x", static_cast<unsigned>(http::LastError()));
    return false;
  }
  bytes.assign(buffer.get(), buffer.get() + size);
  return true;
}

bool CBaseRequest::InternetSetOpt(std::uint32_t option, std::uint32_t value, const void* handle) {
  // Compares the first four bytes of the option in host byte order; a shorter reply counts as not
  // holding the value.
  const auto holds = [&] {
    std::vector<std::uint8_t> bytes;
    if (!QueryInternetOpt(option, bytes, handle) || bytes.size() < sizeof value) {
      return false;
    }
    std::uint32_t current = 0;
    std::memcpy(&current, bytes.data(), sizeof current);
    return current == value;
  };
  // The set is skipped when the value is already there, and afterwards it is read back, so true
  // means the value is confirmed, not just that the set call returned success.
  if (holds()) {
    return true;
  }
  if (!http::SetOption(option, &value, sizeof value, handle)) {
    LOG_INFO("ERR: InternetSetOption fail! 0x%x", static_cast<unsigned>(http::LastError()));
    return false;
  }
  return holds();
}

CWinHttpRequest::~CWinHttpRequest() {
  CloseHandles();
}

// Releases the handles in the reverse of the order they were opened.
void CWinHttpRequest::CloseHandles() {
  m_hRequest.reset();
  m_hConnect.reset();
  m_hSession.reset();
}

bool CWinHttpRequest::OpenSession() {
  // Any earlier handles go first, so a retry always starts from a fresh session.
  CloseHandles();
  http::SessionOptions options = http::HttpSession::DefaultOptions();
  if (m_deadline != std::chrono::steady_clock::time_point::max()) {
    // The second attempt gets what the first one left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          m_deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      http::SetLastError(http::kHttpError_Timeout, "no time left for another attempt");
      ReportFailure("WinHttpOpen", "CWinHttpRequest::OpenSession");
      return false;
    }
    // Clamped because the session takes an int.
    options.timeouts.totalMs = static_cast<int>(std::min<long long>(left, INT32_MAX));
  }
  m_hSession = std::make_unique<http::HttpSession>(std::move(options));
  return true;
}

bool CWinHttpRequest::ConnectSession(bool secure) {
  auto connection = std::make_unique<http::HttpConnection>();
  std::string host;
  std::uint16_t port = secure ? kSecurePort : kClearPort;
  // An address that names its port must reach that port, over TLS and in clear alike. Text
  // the splitter refuses goes on whole and is refused as no server name when it is sent.
  if (!platform::SplitHostPort(platform::WideToUtf8(m_strHost), port, host, port)) {
    host = platform::WideToUtf8(m_strHost);
  }
  // The connection is built in a local and moved in only on success, so after a failed connect
  // m_hConnect stays empty.
  if (m_hSession == nullptr || !http::HttpConnection::Open(*m_hSession, host, port, *connection)) {
    ReportFailure("WinHttpConnect", "CWinHttpRequest::ConnectSession");
    return false;
  }
  m_hConnect = std::move(connection);
  return true;
}

bool CWinHttpRequest::OpenRequest(bool secure) {
  if (m_hConnect == nullptr) {
    http::SetLastError(http::kHttpError_IncorrectHandleState, "no connection");
    ReportFailure("WinHttpOpenRequest", "CWinHttpRequest::OpenRequest");
    return false;
  }
  // Host and port come from the connection, not the members, so the request matches the port that
  // SplitHostPort chose.
  http::RequestPlan plan;
  plan.method = platform::WideToUtf8(m_strMethod);
  plan.host = m_hConnect->Host();
  plan.port = m_hConnect->Port();
  plan.objectName = platform::WideToUtf8(m_strPath);
  plan.secure = secure;
  plan.redirects = m_hConnect->Options().redirects;
  plan.timeouts = m_hConnect->Options().timeouts;
  plan.userAgent = m_hConnect->Options().userAgent;
  // Any type is accepted, and caches on the way are told to ask the server itself.
  plan.replacingLines = "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache";
  if (http::OpenRequest(plan, m_hRequest) == http::OpenResult::kOpened) {
    return true;
  }
  ReportFailure("WinHttpOpenRequest", "CWinHttpRequest::OpenRequest");
  // Dropped so that no half-opened request is kept for SendRequest or the readers.
  m_hRequest.reset();
  return false;
}

bool CWinHttpRequest::SendRequest() {
  static const char* const kContext = "CWinHttpRequest::SendRequest";
  if (m_hRequest == nullptr) {
    http::SetLastError(http::kHttpError_IncorrectHandleState, "no request");
    ReportFailure("WinHttpSendRequest", kContext);
    return false;
  }
  // Extra headers are added before the send; the reads and the content-length query depend on
  // ReceiveResponse having completed.
  if (!m_strHeaders.empty() && !m_hRequest->AddHeaders(platform::WideToUtf8(m_strHeaders), false)) {
    ReportFailure("WinHttpAddRequestHeaders", kContext);
    return false;
  }
  if (!m_hRequest->Send()) {
    ReportFailure("WinHttpSendRequest", kContext);
    return false;
  }
  if (!m_hRequest->ReceiveResponse()) {
    ReportFailure("WinHttpReceiveResponse", kContext);
    return false;
  }
  return true;
}

bool CWinHttpRequest::GetUrlFileSize(std::uint64_t& size) {
  if (m_hRequest == nullptr) {
    return false;
  }
  std::uint64_t length = 0;
  if (!m_hRequest->QueryContentLength(length)) {
    ReportFailure("WinHttpQueryHeaders", "CWinHttpRequest::GetUrlFileSize");
    return false;
  }
  // `size` is written only on success.
  size = length;
  return true;
}

std::int32_t CWinHttpRequest::HttpRead(void* buffer, std::uint32_t size) {
  std::size_t got = 0;
  if (m_hRequest == nullptr) {
    http::SetLastError(http::kHttpError_IncorrectHandleState, "no request");
  } else if (m_hRequest->Read(buffer, std::min<std::uint32_t>(size, INT32_MAX), got)) {
    return static_cast<std::int32_t>(got);
  }
  ReportFailure("WinHttpReadData", "CWinHttpRequest::HttpRead");
  return -1;
}

std::string CWinHttpRequest::ReadToString() {
  std::string text;
  if (m_hRequest == nullptr) {
    return text;
  }
  char chunk[kStringChunk];
  std::size_t got = 0;
  // A failed read and the end of the body both stop the loop, so a failure returns the text read
  // up to that point.
  while (m_hRequest->Read(chunk, sizeof chunk, got) && got > 0) {
    text.append(chunk, got);
  }
  return text;
}

bool CWinHttpRequest::ReadToFile(const std::wstring& path) {
  if (m_hRequest == nullptr) {
    return false;
  }
  // The file is created or truncated before any read, so a failed download leaves a partial or
  // empty file behind.
  const int fd =
      ::open(platform::WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  char chunk[kFileChunk];
  bool ok = false;
  for (;;) {
    std::size_t got = 0;
    if (!m_hRequest->Read(chunk, sizeof chunk, got)) {
      break;
    }
    // Only a zero-byte read, the end of the body, counts as success; a read error or a short write
    // leaves `ok` false.
    if (got == 0) {
      ok = true;
      break;
    }
    if (!platform::WriteAll(fd, std::string_view(chunk, got))) {
      break;
    }
  }
  // A failed close fails the whole download, because written data may not have reached the file.
  if (::close(fd) != 0) {
    ok = false;
  }
  return ok;
}
