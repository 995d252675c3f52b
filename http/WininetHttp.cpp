/*
 * Runs each operation as one exchange through m_exchange: SetUp opens the session, connection and
 * request and turns the step that failed into an interface error, then Send, ReadToFile or
 * ReadToBuffer drain the body in chunks. Every public operation chains its steps through one
 * HttpInterfaceError, stops at the first that is not kHttpErr_None and stores that one in
 * m_nLastError; a success leaves m_nLastError as it was. Fields given to SetRequestField stay in
 * m_header and are passed to every later Open.
 */
#include "http/WininetHttp.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "http/TargetFile.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpError.h"

namespace http = platform::http;

// Release deletes the object, so this also runs there and closes whatever the last operation left
// open.
CWininetHttp::~CWininetHttp() {
  m_exchange.Close();
}

void CWininetHttp::Release() {
  delete this;
}

void CWininetHttp::SetProgressSink(IHttpProgressSink* sink, std::uint32_t user) {
  m_pSink = sink;
  m_nUserValue = user;
}

void CWininetHttp::SetRequestField(std::string_view name, std::string_view value) {
  m_header.AddField(name, value);
}

// Open gets a default-constructed http::Timeouts, not stored values. The connect step maps to
// kHttpErr_Connect, the request, send and receive steps all to kHttpErr_Send. m_nStatusCode is
// only written after a completed exchange, so after a failure here StatusCode still returns the
// previous operation's status.
HttpInterfaceError CWininetHttp::SetUp(std::string_view url, bool post, std::string_view body,
                                       std::string_view headers) {
  const CPlatformExchange::Options options{kUserAgent, http::Timeouts{}};
  const auto step = m_exchange.Open(options, url, post, m_header, headers, body);
  // Refreshed whether or not Open succeeded.
  m_bSecure = m_exchange.Secure();
  switch (step) {
    case CPlatformExchange::kStep_Done:
      break;
    case CPlatformExchange::kStep_Connect:
      return kHttpErr_Connect;
    case CPlatformExchange::kStep_Request:
    case CPlatformExchange::kStep_Send:
    case CPlatformExchange::kStep_Receive:
      return kHttpErr_Send;
  }
  m_nStatusCode = m_exchange.Request().StatusCode();
  // Only 404 fails here; a 500, for example, returns kHttpErr_None and its body is read like any
  // other.
  return m_nStatusCode == 404 ? kHttpErr_NotFound : kHttpErr_None;
}

std::string CWininetHttp::Send(std::wstring_view url, int method, std::string_view body,
                               std::wstring_view headers) {
  return Send(std::string_view(platform::WideToUtf8(url)), method, body,
              std::string_view(platform::WideToUtf8(headers)));
}

std::string CWininetHttp::Send(std::string_view url, int method, std::string_view body,
                               std::string_view headers) {
  // Any method other than kHttpMethod_Get is sent as a post. An empty address is
  // kHttpErr_BadArgument here, while the fetches use kHttpErr_BadUrl.
  HttpInterfaceError error = url.empty() ? kHttpErr_BadArgument : kHttpErr_None;
  if (error == kHttpErr_None) {
    error = SetUp(url, method != kHttpMethod_Get, body, headers);
  }
  std::string result;
  std::vector<char> chunk(kHttpReadChunk);
  // Reads until Read reports zero bytes, which ends the body and returns the text gathered. A
  // failed Read sets kHttpErr_Incomplete, which ends the loop and discards the partial text. When
  // setup already failed, the loop never runs.
  while (error == kHttpErr_None) {
    std::size_t got = 0;
    if (!m_exchange.Request().Read(chunk.data(), chunk.size(), got)) {
      error = kHttpErr_Incomplete;
    } else if (got == 0) {
      return result;
    } else {
      result.append(chunk.data(), got);
    }
  }
  m_nLastError = error;
  return {};
}

bool CWininetHttp::FetchToFile(std::wstring_view url, std::wstring_view path) {
  HttpInterfaceError error = url.empty() ? kHttpErr_BadUrl : kHttpErr_None;
  if (error == kHttpErr_None) {
    error = SetUp(platform::WideToUtf8(url), false, {}, {});
  }
  if (error == kHttpErr_None) {
    error = ReadToFile(path);
  }
  if (error == kHttpErr_None) {
    return true;
  }
  m_nLastError = error;
  // Success reports kProgress_Done inside ReadToFile; only this path reports kProgress_Failed,
  // after the error is stored.
  ReportProgress(m_pSink, m_nUserValue, IHttpProgressSink::kProgress_Failed, 0, 0);
  return false;
}

// Requires a Content-Length. The buffer is capped at the announced length, so a 100-byte body with
// a larger kHttpReadChunk reads into a 100-byte buffer. A failed Read and the end of the body both
// leave the loop; the length check after it tells them apart.
HttpInterfaceError CWininetHttp::ReadToFile(std::wstring_view path) {
  std::uint64_t announced = 0;
  if (!m_exchange.ContentLength(announced)) {
    return kHttpErr_Query;
  }
  // The sink takes the total and the running count as doubles.
  const double total = static_cast<double>(announced);
  const std::size_t chunkSize = announced < kHttpReadChunk ? announced : kHttpReadChunk;
  CTargetFile::CreateFolders(path);
  CTargetFile file;
  if (!file.Create(path)) {
    return kHttpErr_CreateFile;
  }
  std::vector<char> chunk(chunkSize);
  std::uint64_t received = 0;
  for (;;) {
    std::size_t got = 0;
    if (!m_exchange.Request().Read(chunk.data(), chunk.size(), got) || got == 0) {
      break;
    }
    if (!file.Write(chunk.data(), got)) {
      return kHttpErr_WriteFile;
    }
    received += got;
    ReportProgress(m_pSink, m_nUserValue, IHttpProgressSink::kProgress_Running, total,
                   static_cast<double>(received));
  }
  // Closed before the length check, so a short body leaves a closed partial file.
  file.Close();
  if (received != announced) {
    return kHttpErr_Incomplete;
  }
  ReportProgress(m_pSink, m_nUserValue, IHttpProgressSink::kProgress_Done, total,
                 static_cast<double>(received));
  return kHttpErr_None;
}

bool CWininetHttp::FetchToBuffer(std::wstring_view url, char*& buffer, std::uint32_t& length) {
  HttpInterfaceError error = url.empty() ? kHttpErr_BadUrl : kHttpErr_None;
  if (error == kHttpErr_None) {
    error = SetUp(platform::WideToUtf8(url), false, {}, {});
  }
  if (error == kHttpErr_None) {
    error = ReadToBuffer(buffer, length);
  }
  if (error == kHttpErr_None) {
    return true;
  }
  m_nLastError = error;
  return false;
}

HttpInterfaceError CWininetHttp::ReadToBuffer(char*& buffer, std::uint32_t& length) {
  std::uint64_t announced = 0;
  // A missing Content-Length is allowed, and the body is then bounded by kHttpMemoryLimit; any
  // other failure of the query is kHttpErr_Query.
  const bool sized = m_exchange.ContentLength(announced);
  if (!sized && http::LastError() != http::kHttpError_HeaderNotFound) {
    return kHttpErr_Query;
  }
  if (sized && announced > kHttpMemoryLimit) {
    return kHttpErr_TooLarge;
  }
  const std::size_t capacity = sized ? static_cast<std::size_t>(announced) : kHttpMemoryLimit;
  // One byte more than the capacity, so that a surplus shows without a write past the body.
  char* body = static_cast<char*>(std::malloc(capacity + 1));
  if (body == nullptr) {
    return kHttpErr_TooLarge;
  }
  std::size_t received = 0;
  HttpInterfaceError error = kHttpErr_None;
  for (;;) {
    std::size_t got = 0;
    // Each read may fill up to capacity + 1, so a body longer than expected lands its extra byte
    // in the spare slot. With capacity 10, after 10 bytes the read asks for 1 more; if one
    // arrives, received is 11 and the loop stops.
    if (!m_exchange.Request().Read(body + received, capacity + 1 - received, got)) {
      error = kHttpErr_Incomplete;
      break;
    }
    if (got == 0) {
      break;
    }
    received += got;
    if (received > capacity) {
      // With an announced length a surplus is a size mismatch; without one it means the body
      // passed kHttpMemoryLimit.
      error = sized ? kHttpErr_Incomplete : kHttpErr_TooLarge;
      break;
    }
  }
  // Catches a body that ended cleanly but shorter than announced.
  if (error == kHttpErr_None && sized && received != announced) {
    error = kHttpErr_Incomplete;
  }
  if (error != kHttpErr_None) {
    std::free(body);
    return error;
  }
  if (!sized) {
    // Shrinks an unsized buffer to received + 1 bytes; if realloc fails, the larger block is still
    // valid and kept.
    if (char* fitted = static_cast<char*>(std::realloc(body, received + 1))) {
      body = fitted;
    }
  }
  // The block comes from malloc or realloc and passes to the caller only on success.
  buffer = body;
  length = static_cast<std::uint32_t>(received);
  return kHttpErr_None;
}
