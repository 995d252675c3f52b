/*
 * Fetches an address over plain HTTP/1.1 on a TCP socket into a file or a C-heap buffer. Fetch
 * drives each attempt: it resolves and connects, sends the request built from the shared
 * CHttpHeader, reads the head, follows redirects on the same connection or a new one, and hands
 * the final body to a CSocketBodyTarget, whose two implementations decide where bytes go and which
 * sizes they accept. Bytes received past a head wait in m_pending, which ReadHead, ReadBody and
 * SkipBody consume in order and CloseSocket clears. Receives are bounded by a per-receive limit
 * and by one deadline set when each fetch starts.
 */
#include "http/HttpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "http/HttpUrl.h"
#include "http/TargetFile.h"
#include "platform/TextConvert.h"
#include "platform/TextTools.h"
#include "platform/WebScheme.h"

// Where a fetch puts the body of its final response.
class CSocketBodyTarget {
 public:
  virtual ~CSocketBodyTarget() = default;
  // Before every request of the fetch.
  virtual HttpInterfaceError Begin() { return kHttpErr_None; }
  // The head of the final response; `sized` tells whether it announced a length.
  virtual HttpInterfaceError Head(bool sized, std::int64_t length) = 0;
  // Body bytes, never more than announced.
  virtual HttpInterfaceError Take(const char* data, std::size_t size) = 0;
  // Bytes past the announced end arrived with the body.
  virtual HttpInterfaceError Surplus() { return kHttpErr_None; }
  // The whole body arrived.
  virtual void Finish() {}
  // Asked before every receive.
  virtual bool ShouldStop() { return false; }
};

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The file of FetchToFile, with its progress reports.
class CFileTarget : public CSocketBodyTarget {
 public:
  CFileTarget(std::wstring_view path, IHttpProgressSink* sink, std::uint32_t user)
      : m_path(path), m_pSink(sink), m_nUser(user) {}

  // Runs before every request of a fetch, redirects included, so the file is removed and created
  // anew each time and ends up holding only the final response's body.
  HttpInterfaceError Begin() override {
    CTargetFile::Remove(m_path);
    return m_file.Create(m_path) ? kHttpErr_None : kHttpErr_CreateFile;
  }
  HttpInterfaceError Head(bool /*sized*/, std::int64_t length) override {
    m_total = static_cast<double>(length);
    return kHttpErr_None;
  }
  HttpInterfaceError Take(const char* data, std::size_t size) override {
    if (!m_file.Write(data, size)) {
      return kHttpErr_WriteFile;
    }
    m_received += static_cast<double>(size);
    ReportProgress(m_pSink, m_nUser, IHttpProgressSink::kProgress_Running, m_total, m_received);
    return kHttpErr_None;
  }
  void Finish() override {
    m_file.Close();
    ReportProgress(m_pSink, m_nUser, IHttpProgressSink::kProgress_Done, m_total, m_received);
  }
  bool ShouldStop() override { return m_pSink != nullptr && m_pSink->ShouldStop(); }

  // Closes and deletes the partly written file after a failed fetch.
  void Discard() {
    m_file.Close();
    CTargetFile::Remove(m_path);
  }

 private:
  std::wstring m_path;
  IHttpProgressSink* m_pSink;
  std::uint32_t m_nUser;
  CTargetFile m_file;
  double m_total = 0;
  double m_received = 0;
};

// The C-heap buffer of FetchToBuffer, exactly as long as announced.
class CBufferTarget : public CSocketBodyTarget {
 public:
  // Frees the buffer unless HandOver took it, so a failed fetch hands back nothing.
  ~CBufferTarget() override { std::free(m_pBuffer); }

  HttpInterfaceError Head(bool sized, std::int64_t length) override {
    // Only a sized body of 1 to kHttpMemoryLimit bytes is accepted; a body without Content-Length,
    // an empty or larger one, or a failed allocation all fail as TooLarge.
    if (!sized || length < 1 || length > static_cast<std::int64_t>(kHttpMemoryLimit)) {
      return kHttpErr_TooLarge;
    }
    m_nLength = static_cast<std::size_t>(length);
    m_pBuffer = static_cast<char*>(std::malloc(m_nLength));
    return m_pBuffer != nullptr ? kHttpErr_None : kHttpErr_TooLarge;
  }
  HttpInterfaceError Take(const char* data, std::size_t size) override {
    // m_nReceived never exceeds m_nLength, so the subtraction cannot wrap; ReadBody already caps
    // each piece at the announced rest.
    if (size > m_nLength - m_nReceived) {
      return kHttpErr_Incomplete;
    }
    std::memcpy(m_pBuffer + m_nReceived, data, size);
    m_nReceived += size;
    return kHttpErr_None;
  }
  // Any byte past the announced length fails the buffer fetch, while the file target lets it pass.
  HttpInterfaceError Surplus() override { return kHttpErr_Incomplete; }

  void HandOver(char*& buffer, std::uint32_t& length) {
    buffer = m_pBuffer;
    length = static_cast<std::uint32_t>(m_nLength);
    // Cleared so the destructor does not free what the caller now owns.
    m_pBuffer = nullptr;
  }

 private:
  char* m_pBuffer = nullptr;
  std::size_t m_nLength = 0;
  std::size_t m_nReceived = 0;
};

bool IsAbsolute(std::string_view location) {
  // A Location starting with a scheme LeadingWebScheme recognises counts as absolute and restarts
  // the fetch at that address.
  std::size_t prefix = 0;
  return platform::LeadingWebScheme(location, prefix) != platform::WebScheme::kNone;
}

// A relative Location: a path from the root, or one relative to the current path's folder.
std::string ResolvePath(const std::string& current, const std::string& location) {
  if (location.starts_with('/')) {
    return location;
  }
  // For "/a/b.txt?x=1" and "c.txt" the query is cut and the result is "/a/c.txt"; a path without
  // '/' gives npos + 1 = 0, leaving the location alone.
  const std::string withoutQuery = current.substr(0, current.find('?'));
  return withoutQuery.substr(0, withoutQuery.rfind('/') + 1) + location;
}

// A socket time limit of `limitMs`, cut to what is left before `deadline` (at least 1 ms:
// a zero limit would mean none).
timeval TimeLimit(std::chrono::steady_clock::time_point deadline, int limitMs) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  // With a limit of 5000 ms and 2500 ms left this gives 2500 ms, i.e. {2, 500000}; a deadline
  // already passed gives 1 ms.
  const long ms = std::max<long>(1, std::min<long>(limitMs, static_cast<long>(left)));
  return timeval{ms / 1000, (ms % 1000) * 1000};
}

std::wstring AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes =
      address->sa_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  ::inet_ntop(address->sa_family, bytes, text, sizeof text);
  return platform::Utf8ToWide(text);
}

}  // namespace

CHttpSocket::~CHttpSocket() {
  CloseSocket();
}

void CHttpSocket::Release() {
  delete this;
}

void CHttpSocket::SetProgressSink(IHttpProgressSink* sink, std::uint32_t user) {
  m_pSink = sink;
  m_nUserValue = user;
}

void CHttpSocket::SetRequestField(std::string_view name, std::string_view value) {
  m_header.AddField(name, value);
}

void CHttpSocket::CloseSocket() {
  if (m_socket >= 0) {
    ::close(m_socket);
    m_socket = -1;
  }
  // Bytes buffered from the old connection must not be read as part of the next one's response.
  m_pending.clear();
}

bool CHttpSocket::ConnectServer(const std::string& host, std::uint16_t port) {
  CloseSocket();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
    m_nLastError = kHttpErr_Resolve;
    return false;
  }
  // IPv4 addresses first, in the resolver's order; IPv6 ones where the host has no other.
  std::vector<const addrinfo*> candidates;
  for (const int family : {AF_INET, AF_INET6}) {
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == family) {
        candidates.push_back(entry);
      }
    }
  }
  // With no IPv4 or IPv6 entry the error stays Resolve; otherwise it becomes Connect once any
  // connect was tried, and stays Socket if every socket call failed.
  HttpInterfaceError error = candidates.empty() ? kHttpErr_Resolve : kHttpErr_Socket;
  for (const addrinfo* entry : candidates) {
    // Updated for each candidate tried, so after a failure ServerAddress names the last one.
    m_strServerAddress = AddressText(entry->ai_addr);
    const int fd = ::socket(entry->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      continue;
    }
    // The send limit bounds the connection attempt as well.
    const timeval limit = TimeLimit(m_deadline, kReceiveTimeoutMs);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_storage address{};
    // The resolver was asked without a service, so the port is written into a copy of the address.
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    if (entry->ai_family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
    } else {
      reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
    }
    int rc = 0;
    do {
      rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), entry->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      m_socket = fd;
      ::freeaddrinfo(found);
      return true;
    }
    ::close(fd);
    error = kHttpErr_Connect;
  }
  ::freeaddrinfo(found);
  m_nLastError = error;
  return false;
}

HttpInterfaceError CHttpSocket::SendAll(const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; a
    // return of 0 also fails, so the loop cannot spin.
    const ssize_t n = ::send(m_socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return kHttpErr_Send;
    }
    sent += static_cast<std::size_t>(n);
  }
  return kHttpErr_None;
}

// Appends one receive to `into`; a closed connection appends nothing and sets `closed`.
HttpInterfaceError CHttpSocket::Receive(CSocketBodyTarget& target, std::string& into,
                                        bool& closed) {
  closed = false;
  // The stop request is asked once per call, before waiting; the EINTR retries below do not ask
  // again.
  if (target.ShouldStop()) {
    return kHttpErr_Cancelled;
  }
  char chunk[kReceiveChunk];
  for (;;) {
    // Each receive waits at most the receive limit and never past the fetch's deadline.
    if (std::chrono::steady_clock::now() >= m_deadline) {
      return kHttpErr_Socket;
    }
    const timeval limit = TimeLimit(m_deadline, kReceiveTimeoutMs);
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return kHttpErr_Socket;  // a receive error, or no byte within the receive timeout
    }
    closed = n == 0;
    into.append(chunk, static_cast<std::size_t>(n));
    return kHttpErr_None;
  }
}

HttpInterfaceError CHttpSocket::ReadHead(CSocketBodyTarget& target, CHttpHeader& head) {
  for (;;) {
    const auto end = m_pending.find(kHeadEnd);
    if (end != std::string::npos) {
      head = CHttpHeader();
      head.Parse(std::string_view(m_pending).substr(0, end));
      m_pending.erase(0, end + kHeadEnd.size());
      // Status 100 to 199 is interim: its head is dropped and the loop looks for the next head in
      // the bytes already buffered before receiving more.
      if (head.StatusCode() >= 100 && head.StatusCode() < 200) {
        continue;  // an interim response; the final one follows
      }
      return kHttpErr_None;
    }
    // Checked only while no head end is found, so a head fails once the buffered bytes grow past
    // kHeadLimit.
    if (m_pending.size() > kHeadLimit) {
      return kHttpErr_BadHeader;
    }
    bool closed = false;
    if (const auto error = Receive(target, m_pending, closed); error != kHttpErr_None) {
      return error;
    }
    if (closed) {
      // The peer closed before a complete head arrived.
      return kHttpErr_Incomplete;
    }
  }
}

HttpInterfaceError CHttpSocket::ReadBody(CSocketBodyTarget& target, const CHttpHeader& head) {
  // Chunked transfer coding is not decoded here; such a response fails as BadHeader before the
  // target sees it.
  if (head.Value("Transfer-Encoding").find("chunked") != std::string::npos) {
    return kHttpErr_BadHeader;
  }
  const std::string lengthText = head.Value("Content-Length");
  const bool bodiless = head.StatusCode() == 204 || head.StatusCode() == 304;
  // 204 and 304 count as sized with length 0, so Finish runs without a receive; any other response
  // without Content-Length runs until the connection closes.
  const bool sized = !lengthText.empty() || bodiless;
  const std::int64_t length = bodiless ? 0 : AtoiPrefix(lengthText);
  if (const auto error = target.Head(sized, length); error != kHttpErr_None) {
    return error;
  }
  std::int64_t received = 0;
  for (;;) {
    if (!m_pending.empty()) {
      // For a sized body each piece is capped at the bytes still announced: length 100, 90
      // received and 30 pending takes 10 and leaves 20 as surplus.
      const auto room = static_cast<std::size_t>(std::max<std::int64_t>(length - received, 0));
      const std::size_t take = sized ? std::min(m_pending.size(), room) : m_pending.size();
      if (take > 0) {
        if (const auto error = target.Take(m_pending.data(), take); error != kHttpErr_None) {
          return error;
        }
        received += static_cast<std::int64_t>(take);
        m_pending.erase(0, take);
      }
      if (!m_pending.empty()) {
        if (const auto error = target.Surplus(); error != kHttpErr_None) {
          return error;
        }
      }
    }
    if (sized && received >= length) {
      break;
    }
    bool closed = false;
    if (const auto error = Receive(target, m_pending, closed); error != kHttpErr_None) {
      return error;
    }
    // A sized body cut short by a close is incomplete; an unsized body ends exactly there.
    if (closed) {
      if (sized) {
        return kHttpErr_Incomplete;
      }
      break;
    }
  }
  target.Finish();
  return kHttpErr_None;
}

bool CHttpSocket::SkipBody(CSocketBodyTarget& target, const CHttpHeader& head) {
  const std::string lengthText = head.Value("Content-Length");
  // The redirect's body can be skipped only when its length is known and the server keeps the
  // connection; false makes Fetch reconnect.
  if (lengthText.empty() || platform::EqualsNoCase(head.Value("Connection"), "close")) {
    return false;
  }
  auto left = static_cast<std::size_t>(std::max<std::int64_t>(AtoiPrefix(lengthText), 0));
  for (;;) {
    const std::size_t drop = std::min(left, m_pending.size());
    m_pending.erase(0, drop);
    left -= drop;
    if (left == 0) {
      return true;
    }
    bool closed = false;
    if (Receive(target, m_pending, closed) != kHttpErr_None || closed) {
      return false;
    }
  }
}

CHttpSocket::Outcome CHttpSocket::Fetch(std::wstring_view url, CSocketBodyTarget& target,
                                        HttpInterfaceError& error) {
  error = kHttpErr_None;
  // One deadline covers the whole fetch, every redirect and reconnection included.
  m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTotalTimeoutMs);
  std::wstring address(url);
  int redirects = 0;
  // The outer loop runs once per connection to an address, the inner one once per request on that
  // connection.
  for (bool first = true;; first = false) {
    const HttpUrlW parts = ParseUrl(address);
    // A secure address given first is refused before anything is touched; reached by a redirect it
    // fails with no error code, so LastError stays as it was.
    if (parts.Secure()) {
      return first ? Outcome::kRefused : Outcome::kFailed;
    }
    const std::string host = platform::WideToUtf8(parts.host);
    if (!ConnectServer(host, parts.port)) {
      return Outcome::kNoConnection;
    }
    // An IPv6 address stands in brackets in the field, as in the address.
    m_header.SetField("Host", host.find(':') != std::string::npos ? "[" + host + "]" : host);
    std::string path = platform::WideToUtf8(parts.path);
    for (;;) {
      if ((error = target.Begin()) != kHttpErr_None) {
        return Outcome::kFailed;
      }
      m_header.SetRequestTarget(platform::EscapeRequestTarget(path));
      CHttpHeader head;
      if ((error = SendAll(m_header.RequestText())) != kHttpErr_None ||
          (error = ReadHead(target, head)) != kHttpErr_None) {
        return Outcome::kFailed;
      }
      // Set for each response, redirects included, so after a failure StatusCode gives the last
      // status read.
      m_nStatusCode = head.StatusCode();
      if (m_nStatusCode == 400) {
        error = kHttpErr_NotFound;
        return Outcome::kFailed;
      }
      const std::string location = head.Value("Location");
      // Anything but a 3xx with a Location, including a 3xx without one, is the final response.
      if (m_nStatusCode < 301 || m_nStatusCode > 399 || location.empty()) {
        error = ReadBody(target, head);
        return error == kHttpErr_None ? Outcome::kDone : Outcome::kFailed;
      }
      if (++redirects > kMaxRedirects) {
        error = kHttpErr_Open;
        return Outcome::kFailed;
      }
      // An absolute Location drops this connection and reparses the address in the outer loop, so
      // host and port may change.
      if (IsAbsolute(location)) {
        CloseSocket();
        address = platform::Utf8ToWide(location);
        break;
      }
      path = ResolvePath(path, location);
      // The next request goes on this connection once the redirect's body is out of the
      // way; otherwise on a new one.
      if (!SkipBody(target, head) && !ConnectServer(host, parts.port)) {
        return Outcome::kNoConnection;
      }
    }
  }
}

bool CHttpSocket::FetchToFile(std::wstring_view url, std::wstring_view path) {
  CFileTarget target(path, m_pSink, m_nUserValue);
  HttpInterfaceError error = kHttpErr_None;
  switch (Fetch(url, target, error)) {
    case Outcome::kDone:
      return true;
    // Refused returns before the first Begin, so no file was created, a file already at `path`
    // stays, and LastError is not set.
    case Outcome::kRefused:
      return false;
    case Outcome::kNoConnection:
      break;  // ConnectServer stored its error
    case Outcome::kFailed:
      // A failure without an error code, from a redirect to a secure address, sets nothing and
      // reports nothing, but the file is still removed.
      if (error != kHttpErr_None) {
        m_nLastError = error;
        ReportProgress(m_pSink, m_nUserValue, IHttpProgressSink::kProgress_Failed, 0, 0);
      }
      break;
  }
  target.Discard();
  return false;
}

bool CHttpSocket::FetchToBuffer(std::wstring_view url, char*& buffer, std::uint32_t& length) {
  buffer = nullptr;
  length = 0;
  CBufferTarget target;
  HttpInterfaceError error = kHttpErr_None;
  switch (Fetch(url, target, error)) {
    case Outcome::kDone:
      target.HandOver(buffer, length);
      return true;
    case Outcome::kRefused:
      return false;
    case Outcome::kNoConnection:
      // Any connection failure is reported here as Open, replacing the resolve or connect code
      // ConnectServer stored.
      m_nLastError = kHttpErr_Open;
      return false;
    case Outcome::kFailed:
      if (error != kHttpErr_None) {
        m_nLastError = error;
      }
      return false;
  }
  return false;
}
