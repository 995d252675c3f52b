/*
 * Implements the client on CPlatformExchange. Exchange opens one request and turns its failing
 * step into an error. Send then gathers the body as text, FetchToFile streams it into a file sized
 * to the Content-Length, and FetchToBuffer reads it into one malloc'd block. Fields from
 * SetRequestField and timeouts from SetTimeouts apply to every later exchange.
 */
#include "http/WinHttp.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "http/TargetFile.h"
#include "platform/TextConvert.h"

CWinHttp::~CWinHttp() {
  m_exchange.Close();
}

void CWinHttp::Release() {
  delete this;
}

void CWinHttp::SetProgressSink(IHttpProgressSink* sink, std::uint32_t user) {
  m_pSink = sink;
  m_nUserValue = user;
}

void CWinHttp::SetRequestField(std::string_view name, std::string_view value) {
  m_header.AddField(name, value);
}

void CWinHttp::SetTimeouts(int connectMs, int sendMs, int receiveMs) {
  m_nConnectTimeout = connectMs;
  m_nSendTimeout = sendMs;
  m_nReceiveTimeout = receiveMs;
}

bool CWinHttp::Exchange(std::string_view url, bool post, std::string_view body,
                        std::string_view headers) {
  const CPlatformExchange::Options options{kUserAgent,
                                           {m_nConnectTimeout, m_nSendTimeout, m_nReceiveTimeout}};
  const auto step = m_exchange.Open(options, url, post, m_header, headers, body);
  // Open sets the secure flag right after parsing the address, so it is valid here even when a
  // later step failed.
  m_bSecure = m_exchange.Secure();
  switch (step) {
    case CPlatformExchange::kStep_Done:
      return true;
    case CPlatformExchange::kStep_Connect:
      Fail(kHttpErr_Connect);
      break;
    case CPlatformExchange::kStep_Request:
    case CPlatformExchange::kStep_Send:
      Fail(kHttpErr_Send);
      break;
    case CPlatformExchange::kStep_Receive:
      Fail(kHttpErr_Open);
      break;
  }
  return false;
}

std::string CWinHttp::Send(std::wstring_view url, int method, std::string_view body,
                           std::wstring_view headers) {
  // The converted strings are temporaries that last until this call returns, which covers all of
  // the narrow Send.
  return Send(std::string_view(platform::WideToUtf8(url)), method, body,
              std::string_view(platform::WideToUtf8(headers)));
}

std::string CWinHttp::Send(std::string_view url, int method, std::string_view body,
                           std::string_view headers) {
  if (!Exchange(url, method != kHttpMethod_Get, body, headers)) {
    return {};
  }
  m_nStatusCode = m_exchange.Request().StatusCode();
  // Only 404 counts as a failure here; any other status returns its body.
  if (m_nStatusCode == 404) {
    Fail(kHttpErr_NotFound);
    return {};
  }
  std::string result;
  std::vector<char> chunk(kHttpReadChunk);
  for (;;) {
    std::size_t got = 0;
    // Reading ends when ReadWaiting reports 0 bytes; a failed read discards everything gathered so
    // far.
    if (!m_exchange.ReadWaiting(chunk, got)) {
      Fail(kHttpErr_Incomplete);
      return {};
    }
    if (got == 0) {
      return result;
    }
    result.append(chunk.data(), got);
  }
}

bool CWinHttp::OpenFetch(std::wstring_view url, bool exchangeIsOpen, std::uint64_t& total) {
  if (!Exchange(platform::WideToUtf8(url), false, {}, {})) {
    // FetchToBuffer passes true, so any failing step is reported once more as kHttpErr_Open after
    // its own error.
    if (exchangeIsOpen) {
      Fail(kHttpErr_Open);
    }
    return false;
  }
  // The length is required before the status is read, so a 404 without a Content-Length ends as
  // kHttpErr_Query.
  if (!m_exchange.ContentLength(total)) {
    Fail(kHttpErr_Query);
    return false;
  }
  m_nStatusCode = m_exchange.Request().StatusCode();
  if (m_nStatusCode == 404) {
    Fail(kHttpErr_NotFound);
    return false;
  }
  return true;
}

bool CWinHttp::FetchToFile(std::wstring_view url, std::wstring_view path) {
  std::uint64_t total = 0;
  if (!OpenFetch(url, false, total)) {
    return false;
  }
  CTargetFile file;
  if (!file.Create(path)) {
    Fail(kHttpErr_CreateFile);
    return false;
  }
  if (!file.SetLength(total)) {
    Fail(kHttpErr_WriteFile);
  } else {
    std::vector<char> chunk(kHttpReadChunk);
    std::uint64_t received = 0;
    for (;;) {
      std::size_t got = 0;
      if (!m_exchange.ReadWaiting(chunk, got)) {
        Fail(kHttpErr_Incomplete);
        break;
      }
      if (got == 0) {
        // Success needs the received count to equal the announced total exactly; a short body
        // falls through to the removal below.
        if (received == total) {
          return true;
        }
        Fail(kHttpErr_Incomplete);
        break;
      }
      if (!file.Write(chunk.data(), got)) {
        Fail(kHttpErr_WriteFile);
        break;
      }
      received += got;
      ReportProgress(m_pSink, m_nUserValue, IHttpProgressSink::kProgress_Running,
                     static_cast<double>(total), static_cast<double>(received));
    }
  }
  // Every failure after the file was created reaches these lines, so the partial file is closed
  // and deleted.
  file.Close();
  CTargetFile::Remove(path);
  return false;
}

bool CWinHttp::FetchToBuffer(std::wstring_view url, char*& buffer, std::uint32_t& length) {
  std::uint64_t total = 0;
  if (!OpenFetch(url, true, total)) {
    return false;
  }
  if (total > kHttpMemoryLimit) {
    Fail(kHttpErr_TooLarge);
    return false;
  }
  // One byte more than announced, so that a surplus shows without a write past the body.
  char* body = static_cast<char*>(std::malloc(static_cast<std::size_t>(total) + 1));
  if (body == nullptr) {
    Fail(kHttpErr_TooLarge);
    return false;
  }
  std::size_t received = 0;
  for (;;) {
    std::size_t got = 0;
    // Asks for up to the room left in total + 1 bytes. With total 100 and 100 already received,
    // one byte of room remains, so a surplus byte is read and caught below.
    if (!m_exchange.Request().Read(body + received, static_cast<std::size_t>(total) + 1 - received,
                                   got)) {
      Fail(kHttpErr_Incomplete);
      break;
    }
    if (got == 0) {
      // A total of 0 succeeds with a one-byte block and a length of 0.
      if (received == total) {
        buffer = body;
        length = static_cast<std::uint32_t>(received);
        return true;
      }
      Fail(kHttpErr_Incomplete);
      break;
    }
    received += got;
    if (received > total) {
      Fail(kHttpErr_Incomplete);
      break;
    }
  }
  // The block passes to the caller only on success; every failure frees it here.
  std::free(body);
  return false;
}
