// An in-process HTTP and HTTPS server on 127.0.0.1 whose replies are scripted by data.
//
// Each reply is a `Reply` record: status, headers, how the body is framed (Content-Length,
// chunked, or ended by closing), whether Range requests are honoured, keep-alive or close,
// an interim 100 Continue, delays, a head that trickles in, stalls, a drop after N body
// bytes, a per-connection rate limit, short range answers, a close the header did not
// announce, bytes after the body, a cut at any byte of the reply, or raw bytes sent verbatim.
// Routes map a request target to one reply or to a sequence of replies (the n-th request gets the
// n-th reply, the last one repeats). Every request received is recorded with its exact text.
//
// HTTPS servers present a certificate made at run time and signed by the process's test CA
// (`TestServer::CaFile()`); `Tls::kWrongHost`, `Tls::kUntrusted` and `Tls::kExpired`
// present certificates that a verifying client must refuse. Generated bodies are computed on the
// fly, so large bodies cost no memory.
//
// A connection that a reply ends (no keep-alive, a body ended by closing) is closed properly,
// over TLS with close_notify first; a drop or a stall cuts it without one, as a broken line
// would.
//
// The server runs one thread per connection. Destroying it (or `Stop`) closes every
// connection, ends stalls and delays and joins all its threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testserver {

// A deterministic pseudo-random body: the byte at `offset` of the body with this seed.
std::uint8_t GeneratedByte(std::uint64_t seed, std::uint64_t offset);
std::string GeneratedBytes(std::uint64_t seed, std::uint64_t offset, std::size_t count);

enum class Framing {
  kContentLength,  // "Content-Length: n"
  kChunked,        // "Transfer-Encoding: chunked", chunks of `chunkSize` bytes
  kNone,           // no length at all; the body ends when the server closes the connection
};

struct Reply {
  int status = 200;
  std::string reason;  // empty: the standard reason phrase of the status
  // Extra header lines, sent in this order after the server's own.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                 // the body, unless `generatedSize` is set
  std::int64_t generatedSize = -1;  // >= 0: the body is GeneratedBytes(seed, 0, size)
  std::uint64_t seed = 1;
  Framing framing = Framing::kContentLength;
  std::size_t chunkSize = 1000;
  // A "Range: bytes=a-b" / "bytes=a-" / "bytes=-n" request gets 206 with Content-Range; an
  // unsatisfiable one gets 416. Off: Range is ignored and the whole body is sent.
  bool honourRange = false;
  bool keepAlive = true;      // false: "Connection: close", and the server closes after it
  bool sendContinue = false;  // "HTTP/1.1 100 Continue\r\n\r\n" before the status line
  bool sendBody = true;       // false: the header only (e.g. a reply to HEAD)
  std::chrono::milliseconds headerDelay{0};  // wait before sending anything
  std::int64_t stallAfterBodyBytes = -1;     // stop sending after n body bytes; hold the line
  std::int64_t dropAfterBodyBytes = -1;      // cut the connection after n body bytes
  std::int64_t rateLimit = -1;               // bytes per second on this connection
  // Wait before each header line after the status line: a head that trickles in.
  std::chrono::milliseconds headerLineDelay{0};
  // >= 0: a ranged answer serves at most this many bytes of the asked range, and its
  // Content-Range says so (a short but honest answer).
  std::int64_t rangeCap = -1;
  bool closeAfterReply = false;  // close once the reply is sent, whatever its header said
  // >= 0: cut the connection once this many bytes of the reply are sent, counted from its
  // first byte with the head and the chunk framing (a 100 Continue too): a cut inside the
  // status line, a header line or a chunk-size line.
  std::int64_t cutAfterBytes = -1;
  std::string afterBody;  // bytes sent right after the body (junk on a kept connection)
  std::string raw;        // when not empty: sent verbatim instead of a built reply
};

// Helpers for common replies.
Reply Redirect(int status, std::string location);
Reply Text(std::string body, int status = 200);
Reply Generated(std::int64_t size, std::uint64_t seed = 1, bool honourRange = true);

struct Request {
  std::string text;  // exactly as received: request line, header lines, empty line, body
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;         // 1 for the server's first connection, ...
  int indexOnConnection = 0;  // 0 for the first request on its connection

  // The value of the first header with this name (any case), or empty.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class TestServer {
 public:
  enum class Tls {
    kOff,        // plain HTTP
    kTrusted,    // certificate for "localhost" and 127.0.0.1, signed by the test CA
    kWrongHost,  // signed by the test CA, but only for "wrong-host.invalid"
    kUntrusted,  // for "localhost" and 127.0.0.1, signed by a CA nobody trusts
    kExpired,    // for "localhost" and 127.0.0.1, signed by the test CA, expired a day ago
  };

  explicit TestServer(Tls tls = Tls::kOff);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Replies for a request target (matched exactly, else by its path without the query).
  void Route(const std::string& target, Reply reply);
  void Route(const std::string& target, std::vector<Reply> sequence);
  // Replies for targets without a route (default: 404).
  void SetFallback(std::function<Reply(const Request&)> fallback);

  std::uint16_t Port() const;
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>" followed by `target`.
  std::string Url(std::string_view target) const;

  std::vector<Request> Requests() const;
  std::size_t RequestCount() const;
  int ConnectionCount() const;  // connections accepted so far
  // Body bytes handed to the network so far (payload only, without heads or chunk framing).
  std::int64_t BodyBytesSent() const;

  // Closes the listener and every connection and joins the threads. Idempotent.
  void Stop();

  // The PEM file of the test CA (made once per process, in a temporary folder).
  static const std::string& CaFile();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace testserver
