#include "tests/server/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/server/TestPki.h"

namespace testserver {
namespace {

using Clock = std::chrono::steady_clock;

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const char* ReasonOf(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Parses "bytes=a-b", "bytes=a-" or "bytes=-n" against a body of `size` bytes into the
// inclusive range [first, last]. False when the header has another form.
bool ParseRange(std::string_view header, std::int64_t size, std::int64_t& first, std::int64_t& last,
                bool& satisfiable) {
  if (!header.starts_with("bytes=")) {
    return false;
  }
  header.remove_prefix(6);
  const std::size_t dash = header.find('-');
  if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) {
    return false;
  }
  const auto number = [](std::string_view text, std::int64_t& out) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
  };
  const std::string_view a = header.substr(0, dash);
  const std::string_view b = header.substr(dash + 1);
  if (a.empty()) {
    std::int64_t suffix = 0;
    if (!number(b, suffix)) {
      return false;
    }
    first = std::max<std::int64_t>(0, size - suffix);
    last = size - 1;
    satisfiable = suffix > 0 && size > 0;
    return true;
  }
  if (!number(a, first)) {
    return false;
  }
  last = size - 1;
  if (!b.empty()) {
    if (!number(b, last) || last < first) {
      return false;
    }
    last = std::min(last, size - 1);
  }
  satisfiable = first < size;
  return true;
}

}  // namespace

std::uint8_t GeneratedByte(std::uint64_t seed, std::uint64_t offset) {
  std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + (offset / 8) + 1;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<std::uint8_t>(z >> ((offset % 8) * 8));
}

std::string GeneratedBytes(std::uint64_t seed, std::uint64_t offset, std::size_t count) {
  std::string out(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<char>(GeneratedByte(seed, offset + i));
  }
  return out;
}

Reply Redirect(int status, std::string location) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

Reply Text(std::string body, int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

Reply Generated(std::int64_t size, std::uint64_t seed, bool honourRange) {
  Reply reply;
  reply.generatedSize = size;
  reply.seed = seed;
  reply.honourRange = honourRange;
  return reply;
}

std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (IEquals(key, name)) {
      return value;
    }
  }
  return {};
}

bool Request::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return IEquals(header.first, name); });
}

struct TestServer::State {
  struct Route {
    std::vector<Reply> sequence;
    std::size_t next = 0;
  };

  // One accepted connection, plain or TLS.
  struct Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    int id = 0;
    std::string pending;  // received bytes not yet parsed
    std::int64_t sentOnConnection = 0;
    std::int64_t cutBudget = -1;  // bytes of the current reply left before its cut, or -1
    Clock::time_point startOfRate{};
    std::int64_t rateOfSchedule = -1;
  };

  Tls tls = Tls::kOff;
  SSL_CTX* context = nullptr;
  int listenFd = -1;
  std::uint16_t port = 0;
  std::thread acceptThread;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::function<Reply(const Request&)> fallback;
  std::vector<Request> requests;
  int connections = 0;
  std::atomic<std::int64_t> bodyBytesSent{0};
  std::vector<std::thread> workers;
  std::vector<int> openFds;

  // Sleeps for `d` unless the server stops first; false when it stops.
  bool Sleep(std::chrono::nanoseconds d) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, d, [this] { return stopping; });
  }

  bool Stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Sends `data`, or the part of it before the reply's cut; false once the line is cut.
  bool SendRaw(Connection& c, const char* data, std::size_t size) {
    bool whole = true;
    if (c.cutBudget >= 0 && size > static_cast<std::size_t>(c.cutBudget)) {
      size = static_cast<std::size_t>(c.cutBudget);
      whole = false;
    }
    if (c.cutBudget >= 0) {
      c.cutBudget -= static_cast<std::int64_t>(size);
    }
    while (size > 0) {
      long n = 0;
      if (c.ssl != nullptr) {
        n = SSL_write(c.ssl, data, static_cast<int>(size));
      } else {
        n = ::send(c.fd, data, size, MSG_NOSIGNAL);
      }
      if (n <= 0) {
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return whole;
  }

  // Sends with the reply's rate limit: the connection never gets ahead of rate × time.
  bool Send(Connection& c, std::string_view data, std::int64_t rateLimit) {
    if (rateLimit <= 0) {
      return SendRaw(c, data.data(), data.size());
    }
    const std::size_t slice = static_cast<std::size_t>(std::max<std::int64_t>(1, rateLimit / 20));
    while (!data.empty()) {
      const std::size_t n = std::min(slice, data.size());
      const auto due =
          c.startOfRate +
          std::chrono::nanoseconds(static_cast<std::int64_t>(
              static_cast<double>(c.sentOnConnection) * 1e9 / static_cast<double>(rateLimit)));
      if (due > Clock::now() && !Sleep(due - Clock::now())) {
        return false;
      }
      if (!SendRaw(c, data.data(), n)) {
        return false;
      }
      c.sentOnConnection += static_cast<std::int64_t>(n);
      data.remove_prefix(n);
    }
    return true;
  }

  long Receive(Connection& c, char* buffer, std::size_t size) {
    if (c.ssl != nullptr) {
      return SSL_read(c.ssl, buffer, static_cast<int>(size));
    }
    return ::recv(c.fd, buffer, size, 0);
  }

  // Holds the connection open, sending nothing, until the client closes or the server
  // stops.
  void Stall(Connection& c) {
    while (!Stopping()) {
      pollfd p{c.fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char scratch[4096];
        if (::recv(c.fd, scratch, sizeof scratch, 0) <= 0) {
          return;
        }
      }
    }
  }

  // Reads one request; false when the connection ended first.
  bool ReadRequest(Connection& c, Request& request) {
    char buffer[16384];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = c.pending.find("\r\n\r\n")) == std::string::npos) {
      const long n = Receive(c, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      c.pending.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = c.pending.substr(0, headerEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) {
      return false;
    }
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = requestLine.substr(sp2 + 1);
    std::size_t pos = lineEnd + 2;
    while (pos < headerEnd + 2) {
      lineEnd = head.find("\r\n", pos);
      const std::string line = head.substr(pos, lineEnd - pos);
      pos = lineEnd + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) {
        continue;
      }
      std::size_t valueStart = colon + 1;
      while (valueStart < line.size() && line[valueStart] == ' ') {
        ++valueStart;
      }
      request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
    std::size_t bodySize = 0;
    const std::string length = request.Header("Content-Length");
    if (!length.empty()) {
      bodySize = std::stoul(length);
    }
    while (c.pending.size() < headerEnd + 4 + bodySize) {
      const long n = Receive(c, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      c.pending.append(buffer, static_cast<std::size_t>(n));
    }
    request.body = c.pending.substr(headerEnd + 4, bodySize);
    request.text = c.pending.substr(0, headerEnd + 4 + bodySize);
    c.pending.erase(0, headerEnd + 4 + bodySize);
    return true;
  }

  Reply Choose(const Request& request) {
    std::lock_guard lock(mutex);
    auto it = routes.find(request.target);
    if (it == routes.end()) {
      it = routes.find(request.target.substr(0, request.target.find('?')));
    }
    if (it != routes.end()) {
      Route& route = it->second;
      const std::size_t index = std::min(route.next, route.sequence.size() - 1);
      ++route.next;
      return route.sequence[index];
    }
    if (fallback) {
      return fallback(request);
    }
    return Text("not found", 404);
  }

  // What happens to a connection after a reply.
  enum class After {
    kKeepOpen,  // read the next request
    kClose,     // close properly (with TLS: close_notify first)
    kCut,       // close without a word, as a dropped line would
  };

  // Sends one reply and says how the connection goes on.
  After SendReply(Connection& c, const Request& request, const Reply& reply) {
    const auto keepOr = [](bool keep) { return keep ? After::kKeepOpen : After::kClose; };
    if (reply.headerDelay.count() > 0 && !Sleep(reply.headerDelay)) {
      return After::kCut;
    }
    // A connection's schedule runs on across its replies while their rate stays the same; a
    // reply at another rate starts a schedule of its own.
    if (c.startOfRate == Clock::time_point{} || reply.rateLimit != c.rateOfSchedule) {
      c.startOfRate = Clock::now();
      c.sentOnConnection = 0;
      c.rateOfSchedule = reply.rateLimit;
    }
    c.cutBudget = reply.cutAfterBytes;
    if (reply.sendContinue && !Send(c, "HTTP/1.1 100 Continue\r\n\r\n", reply.rateLimit)) {
      return After::kCut;
    }
    if (!reply.raw.empty()) {
      return Send(c, reply.raw, reply.rateLimit) ? keepOr(reply.keepAlive) : After::kCut;
    }

    const std::int64_t size = reply.generatedSize >= 0
                                  ? reply.generatedSize
                                  : static_cast<std::int64_t>(reply.body.size());
    int status = reply.status;
    std::int64_t first = 0;
    std::int64_t last = size - 1;
    std::string contentRange;
    const std::string range = request.Header("Range");
    bool satisfiable = true;
    if (reply.honourRange && status == 200 && !range.empty() &&
        ParseRange(range, size, first, last, satisfiable)) {
      if (satisfiable) {
        status = 206;
        if (reply.rangeCap >= 0) {
          last = std::min(last, first + reply.rangeCap - 1);
        }
        contentRange = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                       std::to_string(size);
      } else {
        status = 416;
        contentRange = "bytes */" + std::to_string(size);
        first = 0;
        last = -1;
      }
    }
    const bool withBody = reply.sendBody && request.method != "HEAD";
    const std::int64_t bodySize = last - first + 1;
    const bool keepAlive = reply.keepAlive && reply.framing != Framing::kNone;

    std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                       (reply.reason.empty() ? ReasonOf(status) : reply.reason) + "\r\n";
    if (reply.framing == Framing::kContentLength) {
      head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
    } else if (reply.framing == Framing::kChunked) {
      head += "Transfer-Encoding: chunked\r\n";
    }
    if (!contentRange.empty()) {
      head += "Content-Range: " + contentRange + "\r\n";
    }
    if (reply.honourRange) {
      head += "Accept-Ranges: bytes\r\n";
    }
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers) {
      head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    if (!SendHead(c, head, reply)) {
      return After::kCut;
    }
    const After after = reply.closeAfterReply ? After::kClose : keepOr(keepAlive);
    if (!withBody) {
      return after;
    }

    // The body in pieces; stall and drop points count payload bytes.
    const std::int64_t piece =
        reply.framing == Framing::kChunked
            ? static_cast<std::int64_t>(std::max<std::size_t>(1, reply.chunkSize))
            : 16384;
    std::int64_t sent = 0;
    while (sent < bodySize) {
      std::int64_t n = std::min(piece, bodySize - sent);
      for (const std::int64_t limit : {reply.stallAfterBodyBytes, reply.dropAfterBodyBytes}) {
        if (limit >= 0 && sent < limit) {
          n = std::min(n, limit - sent);
        }
      }
      if (reply.stallAfterBodyBytes >= 0 && sent >= reply.stallAfterBodyBytes) {
        Stall(c);
        return After::kCut;
      }
      if (reply.dropAfterBodyBytes >= 0 && sent >= reply.dropAfterBodyBytes) {
        return After::kCut;
      }
      const std::uint64_t offset = static_cast<std::uint64_t>(first + sent);
      std::string data =
          reply.generatedSize >= 0
              ? GeneratedBytes(reply.seed, offset, static_cast<std::size_t>(n))
              : reply.body.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
      if (reply.framing == Framing::kChunked) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx\r\n", static_cast<unsigned long long>(n));
        data = hex + data + "\r\n";
      }
      if (!Send(c, data, reply.rateLimit)) {
        return After::kCut;
      }
      bodyBytesSent.fetch_add(n);
      sent += n;
    }
    if (reply.stallAfterBodyBytes >= 0 && sent >= reply.stallAfterBodyBytes) {
      Stall(c);
      return After::kCut;
    }
    if (reply.dropAfterBodyBytes >= 0 && sent >= reply.dropAfterBodyBytes) {
      return After::kCut;
    }
    if (reply.framing == Framing::kChunked && !Send(c, "0\r\n\r\n", reply.rateLimit)) {
      return After::kCut;
    }
    if (!reply.afterBody.empty() && !Send(c, reply.afterBody, reply.rateLimit)) {
      return After::kCut;
    }
    return after;
  }

  // Sends a head at once, or line by line with the reply's delay before each header line.
  bool SendHead(Connection& c, std::string_view head, const Reply& reply) {
    if (reply.headerLineDelay.count() <= 0) {
      return Send(c, head, reply.rateLimit);
    }
    for (std::size_t line = 0; line < head.size();) {
      const std::size_t end = head.find("\r\n", line) + 2;
      if (line > 0 && !Sleep(reply.headerLineDelay)) {
        return false;
      }
      if (!Send(c, head.substr(line, end - line), reply.rateLimit)) {
        return false;
      }
      line = end;
    }
    return true;
  }

  void Serve(int fd, int id) {
    Connection c;
    c.fd = fd;
    c.id = id;
    After after = After::kKeepOpen;
    if (context != nullptr) {
      c.ssl = SSL_new(context);
      SSL_set_fd(c.ssl, fd);
      after = SSL_accept(c.ssl) == 1 ? After::kKeepOpen : After::kCut;
    }
    for (int index = 0; after == After::kKeepOpen; ++index) {
      Request request;
      if (!ReadRequest(c, request)) {
        break;
      }
      request.connection = id;
      request.indexOnConnection = index;
      {
        std::lock_guard lock(mutex);
        requests.push_back(request);
      }
      after = SendReply(c, request, Choose(request));
    }
    if (c.ssl != nullptr) {
      if (after != After::kCut) {
        SSL_shutdown(c.ssl);
      }
      SSL_free(c.ssl);
    }
    {
      std::lock_guard lock(mutex);
      std::erase(openFds, fd);
    }
    ::close(fd);
    ERR_clear_error();
  }

  void AcceptLoop() {
    for (;;) {
      const int fd = ::accept(listenFd, nullptr, nullptr);
      std::lock_guard lock(mutex);
      if (stopping) {
        if (fd >= 0) {
          ::close(fd);
        }
        return;
      }
      if (fd < 0) {
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      openFds.push_back(fd);
      const int id = ++connections;
      workers.emplace_back([this, fd, id] { Serve(fd, id); });
    }
  }
};

TestServer::TestServer(Tls tls) : m_state(std::make_shared<State>()) {
  State& s = *m_state;
  s.tls = tls;
  // TLS writes go through write(2); a client that hangs up must not kill the test process.
  ::signal(SIGPIPE, SIG_IGN);
  if (tls != Tls::kOff) {
    const TestPki& pki = TestPki::Get();
    const KeyAndCertificate& kc = tls == Tls::kTrusted     ? pki.Trusted()
                                  : tls == Tls::kWrongHost ? pki.WrongHost()
                                  : tls == Tls::kExpired   ? pki.Expired()
                                                           : pki.Untrusted();
    s.context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(s.context, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate(s.context, kc.certificate) != 1 ||
        SSL_CTX_use_PrivateKey(s.context, kc.key) != 1) {
      throw std::runtime_error("test server: certificate");
    }
  }
  s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listenFd, 64) != 0 ||
      ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("test server: listen");
  }
  s.port = ntohs(address.sin_port);
  s.acceptThread = std::thread([&s] { s.AcceptLoop(); });
}

TestServer::~TestServer() {
  Stop();
  if (m_state->context != nullptr) {
    SSL_CTX_free(m_state->context);
  }
}

void TestServer::Stop() {
  State& s = *m_state;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) {
      return;
    }
    s.stopping = true;
    ::shutdown(s.listenFd, SHUT_RDWR);
    for (const int fd : s.openFds) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  s.wake.notify_all();
  s.acceptThread.join();
  ::close(s.listenFd);
  // No new workers start once `stopping` is set, so the list is stable.
  for (std::thread& worker : s.workers) {
    worker.join();
  }
}

void TestServer::Route(const std::string& target, Reply reply) {
  Route(target, std::vector<Reply>{std::move(reply)});
}

void TestServer::Route(const std::string& target, std::vector<Reply> sequence) {
  if (sequence.empty()) {
    throw std::invalid_argument("test server: empty reply sequence");
  }
  std::lock_guard lock(m_state->mutex);
  m_state->routes[target] = State::Route{std::move(sequence), 0};
}

void TestServer::SetFallback(std::function<Reply(const Request&)> fallback) {
  std::lock_guard lock(m_state->mutex);
  m_state->fallback = std::move(fallback);
}

std::uint16_t TestServer::Port() const {
  return m_state->port;
}

std::string TestServer::Url(std::string_view target) const {
  return std::string(m_state->tls == Tls::kOff ? "http" : "https") +
         "://127.0.0.1:" + std::to_string(m_state->port) + std::string(target);
}

std::vector<Request> TestServer::Requests() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->requests;
}

std::size_t TestServer::RequestCount() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->requests.size();
}

std::int64_t TestServer::BodyBytesSent() const {
  return m_state->bodyBytesSent.load();
}

int TestServer::ConnectionCount() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->connections;
}

const std::string& TestServer::CaFile() {
  return TestPki::Get().CaFile();
}

}  // namespace testserver
