#include "download/http_stream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "download/chunked_decoder.h"
#include "download/http_error.h"
#include "download/http_request.h"
#include "download/proxy_tunnel.h"
#include "download/response_head.h"
#include "download/response_reader.h"
#include "download/tls_channel.h"
#include "download/tls_context.h"

namespace dl {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::awaitable;
using boost::system::error_code;
using clock_type = std::chrono::steady_clock;

constexpr auto kUseAwaitable = asio::use_awaitable;
// The receive buffer for heads and for bodies that need decoding. A body of known length or
// one that runs to the close goes straight into the caller's buffer once the bytes that came
// with the head are taken.
constexpr std::size_t kReadChunk = 4 * 1024;

// One TCP connection, with TLS on top for "https". Operations in flight hold it by shared
// ownership, so a closed connection stays alive until they have completed.
struct connection {
  explicit connection(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
  std::shared_ptr<asio::ssl::context> tls_context;
  std::unique_ptr<tls_channel> tls;
};

awaitable<std::size_t> read_some(connection& c, asio::mutable_buffer buffer, error_code& ec) {
  if (c.tls) {
    co_return co_await c.tls->read_some(buffer, ec);
  }
  co_return co_await c.socket.async_read_some(buffer, asio::redirect_error(kUseAwaitable, ec));
}

awaitable<void> write_all(connection& c, asio::const_buffer buffer, error_code& ec) {
  if (c.tls) {
    co_await c.tls->write_all(buffer, ec);
  } else {
    co_await asio::async_write(c.socket, buffer, asio::redirect_error(kUseAwaitable, ec));
  }
}

// The peer closed: a clean close (over TLS, close_notify) or, over TLS, a cut without one.
// Only a clean close may end a body that has no length of its own.
bool is_end_of_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

// `location` made absolute against `base`.
std::string absolute_location(const std::string& location, const parsed_url& base) {
  if (location.find("://") != std::string::npos) {
    return location;
  }
  if (location.starts_with("//")) {
    return base.protocol() + ":" + location;
  }
  constexpr int kOrigin = parsed_url::protocol_component | parsed_url::user_info_component |
                          parsed_url::host_component | parsed_url::port_component;
  if (location.starts_with("/")) {
    return base.to_string(kOrigin) + location;
  }
  const std::string text = base.to_string(kOrigin | parsed_url::path_component);
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) {
    return text + "/" + location;
  }
  return text.substr(0, slash + 1) + location;
}

// Closes the connection's socket when a response head is not complete by its deadline, so
// that the read in progress ends; destroying the watch (the head is complete or failed)
// disarms it.
class head_watch {
 public:
  head_watch(asio::io_context& io, const std::shared_ptr<connection>& conn,
             std::chrono::milliseconds deadline)
      : m_timer(std::make_shared<asio::steady_timer>(io, deadline)),
        m_expired(std::make_shared<bool>(false)) {
    m_timer->async_wait([conn, expired = m_expired](const error_code& ec) {
      if (!ec) {
        *expired = true;
        error_code ignored;
        conn->socket.close(ignored);
      }
    });
  }
  ~head_watch() { m_timer->cancel(); }
  head_watch(const head_watch&) = delete;
  head_watch& operator=(const head_watch&) = delete;

  bool expired() const { return *m_expired; }

 private:
  std::shared_ptr<asio::steady_timer> m_timer;
  std::shared_ptr<bool> m_expired;
};

}  // namespace

struct http_stream::impl : std::enable_shared_from_this<impl> {
  explicit impl(asio::io_context& context) : io(context), resolver(context) {}

  asio::io_context& io;
  tcp::resolver resolver;
  std::shared_ptr<connection> conn;  // null when closed
  std::uint64_t generation = 0;      // bumped by close(); older operations end aborted

  option_list request_options;
  std::int32_t max_redirects = 5;
  std::int32_t redirect_count = 0;
  bool verify = true;
  std::string ca_file;
  proxy_settings proxy;
  std::chrono::milliseconds open_timeout{20000};
  std::chrono::milliseconds head_deadline{30000};
  clock_type::time_point deadline = clock_type::time_point::max();

  option_list record;
  option_list response;  // the header lines of `head`
  parsed_url url;
  std::string method;
  bool request_close = false;
  std::string location;  // the last Location seen on this stream, made absolute
  cookie_jar jar;
  response_head head;

  response_reader reader;
  chunked_decoder decoder;
  // Progress through the body `head` frames.
  std::uint64_t body_remaining = 0;
  bool body_done = true;

  // Received bytes not yet used: rx[rx_begin, rx_end).
  std::vector<char> rx = std::vector<char>(kReadChunk);
  std::size_t rx_begin = 0;
  std::size_t rx_end = 0;

  std::size_t rx_available() const { return rx_end - rx_begin; }
  std::string_view rx_view() const { return {rx.data() + rx_begin, rx_available()}; }
  asio::mutable_buffer rx_space() {
    if (rx_begin == rx_end) {
      rx_begin = rx_end = 0;
    } else if (rx.size() - rx_end < kReadChunk / 2) {
      std::memmove(rx.data(), rx.data() + rx_begin, rx_available());
      rx_end -= rx_begin;
      rx_begin = 0;
      if (rx.size() - rx_end < kReadChunk / 2) {
        rx.resize(rx.size() + kReadChunk);
      }
    }
    return asio::buffer(rx.data() + rx_end, rx.size() - rx_end);
  }
  void rx_clear() {
    rx_begin = rx_end = 0;
    if (rx.size() > kReadChunk) {
      rx.assign(kReadChunk, 0);
    }
  }

  void touch() { deadline = clock_type::now() + open_timeout; }
  // The operation started under `gen` was overtaken by close(): it ends with
  // operation_aborted and leaves the stream alone.
  bool aborted(std::uint64_t gen) const { return generation != gen; }
  // The Location of the last response made absolute; empty when it has none.
  std::string response_location() const {
    return head.location.empty() ? std::string() : absolute_location(head.location, url);
  }

  // Closes the connection without aborting the operation that asks for it.
  void drop_connection() {
    if (conn) {
      error_code ignored;
      conn->socket.close(ignored);
      conn.reset();
    }
    rx_clear();
    body_done = true;
  }

  void abort_all() {
    ++generation;
    resolver.cancel();
    drop_connection();
  }

  // False when the head gives no usable length (a Content-Length that is not one plain
  // number): the body could not be told from what follows it.
  bool apply_response_header();
  bool via_proxy() const { return proxy.kind == proxy_kind_http; }
  // Reads a response head into `head_reader` from the bytes received already and then from
  // the connection (through TLS when `secure`, else the plain socket). It ends at a complete
  // head or at a clean end of the stream (the reader finished), else with the failure:
  // operation_aborted after close(), timed_out once `watch` expired, the transport's error.
  // The connection is left as it is.
  static awaitable<error_code> read_head(std::shared_ptr<impl> self,
                                         std::shared_ptr<connection> conn,
                                         response_reader& head_reader, bool secure,
                                         const head_watch* watch, std::uint64_t gen);
  static awaitable<error_code> send_and_read(std::shared_ptr<impl> self, std::uint64_t gen);
  static awaitable<error_code> open_tunnel(std::shared_ptr<impl> self, std::uint64_t gen);
  static awaitable<error_code> open_once(std::shared_ptr<impl> self, parsed_url target,
                                         std::uint64_t gen);
  // Opens `target`, following up to `max_redirects` answers 301 and 302.
  static awaitable<error_code> open_following(std::shared_ptr<impl> self, parsed_url target,
                                              std::uint64_t gen);
  static awaitable<error_code> send_request(std::shared_ptr<impl> self, option_list options,
                                            std::uint64_t gen);
  // Body bytes that are in memory already, taken without I/O; 0 when there are none.
  std::size_t take_buffered(char* out, std::size_t size);
  static awaitable<std::pair<error_code, std::size_t>> read_body(std::shared_ptr<impl> self,
                                                                 asio::mutable_buffer buffer,
                                                                 std::uint64_t gen);
};

namespace {

// The open's watchdog: it closes the stream once the deadline, which every step of the open
// moves forward, has passed, so the open ends; `finish` disarms it and says whether it did.
class open_watch : public std::enable_shared_from_this<open_watch> {
 public:
  explicit open_watch(std::shared_ptr<http_stream::impl> stream)
      : m_stream(std::move(stream)), m_timer(m_stream->io) {}

  void arm() {
    m_timer.expires_at(m_stream->deadline);
    m_timer.async_wait([self = shared_from_this()](const error_code& ec) {
      if (ec || self->m_finished) {
        return;
      }
      if (clock_type::now() < self->m_stream->deadline) {
        self->arm();
        return;
      }
      self->m_expired = true;
      self->m_stream->abort_all();
    });
  }

  bool finish() {
    m_finished = true;
    m_timer.cancel();
    return m_expired;
  }

 private:
  std::shared_ptr<http_stream::impl> m_stream;
  asio::steady_timer m_timer;
  bool m_finished = false;
  bool m_expired = false;
};

}  // namespace

bool http_stream::impl::apply_response_header() {
  response = reader.headers();
  head_context context;
  context.head_method = method == "HEAD";
  context.asked_close = request_close;
  context.version_major = reader.version_major();
  context.version_minor = reader.version_minor();
  head = read_response_head(reader.status(), response, context);
  if (!head.location.empty()) {
    location = response_location();
  }
  for (const std::string& cookie : head.set_cookies) {
    jar.set_cookie(cookie, url);
  }
  if (!head.length_usable) {
    return false;
  }
  body_remaining = head.body_length;
  body_done = head.framing == body_framing::none ||
              (head.framing == body_framing::length && body_remaining == 0);
  if (head.framing == body_framing::chunked) {
    decoder.reset();
  }
  return true;
}

awaitable<error_code> http_stream::impl::read_head(std::shared_ptr<impl> self,
                                                   std::shared_ptr<connection> conn,
                                                   response_reader& head_reader, bool secure,
                                                   const head_watch* watch, std::uint64_t gen) {
  error_code ec;
  for (;;) {
    if (self->rx_available() > 0) {
      self->rx_begin += head_reader.feed(self->rx_view());
    }
    if (head_reader.complete()) {
      co_return error_code{};
    }
    const asio::mutable_buffer space = self->rx_space();
    const std::size_t n = secure ? co_await read_some(*conn, space, ec)
                                 : co_await conn->socket.async_read_some(
                                       space, asio::redirect_error(kUseAwaitable, ec));
    if (self->aborted(gen)) {
      co_return asio::error::operation_aborted;
    }
    if (watch != nullptr && watch->expired()) {
      co_return asio::error::timed_out;
    }
    if (is_end_of_stream(ec)) {
      head_reader.finish();
      co_return error_code{};
    }
    if (ec) {
      co_return ec;
    }
    self->rx_end += n;
    self->touch();
  }
}

awaitable<error_code> http_stream::impl::send_and_read(std::shared_ptr<impl> self,
                                                       std::uint64_t gen) {
  error_code ec;
  http_request request = build_request(self->request_options, self->url, self->jar, ec);
  if (ec) {
    co_return ec;
  }
  self->record = std::move(request.record);
  self->method = request.method;
  self->request_close = request.connection_close;
  self->body_done = true;
  self->reader.reset(self->method == "POST");
  if (self->via_proxy() && !self->conn->tls) {
    request.text = absolute_form_request(request.text, self->url, self->proxy);
  }

  const std::shared_ptr<connection> conn = self->conn;
  // The whole head has a deadline of its own: a peer that sends a line now and then keeps
  // every single read short.
  const head_watch watch(self->io, conn, self->head_deadline);
  self->touch();
  co_await write_all(*conn, asio::buffer(request.text), ec);
  if (self->aborted(gen)) {
    co_return asio::error::operation_aborted;
  }
  if (ec) {
    self->drop_connection();
    co_return watch.expired() ? asio::error::timed_out : ec;
  }
  ec = co_await read_head(self, conn, self->reader, conn->tls != nullptr, &watch, gen);
  if (ec == asio::error::operation_aborted) {
    co_return ec;
  }
  if (ec) {
    self->drop_connection();
    co_return ec;
  }
  if (self->reader.current() == response_reader::state::failed) {
    self->drop_connection();
    co_return self->reader.error();
  }
  if (!self->apply_response_header()) {
    self->drop_connection();
    co_return make_error_code(http_errc::malformed_response_headers);
  }
  co_return self->reader.error();
}

awaitable<error_code> http_stream::impl::open_once(std::shared_ptr<impl> self, parsed_url target,
                                                   std::uint64_t gen) {
  self->url = std::move(target);
  self->head = response_head{};
  self->rx_clear();
  const bool https = self->url.protocol() == "https";
  if (!https && self->url.protocol() != "http") {
    co_return asio::error::operation_not_supported;
  }
  if (self->conn) {
    co_return asio::error::already_open;
  }

  error_code ec;
  auto conn = std::make_shared<connection>(self->io);
  if (https) {
    conn->tls_context = client_tls_context(self->verify, self->ca_file, ec);
    if (ec) {
      co_return ec;
    }
    conn->tls = std::make_unique<tls_channel>(conn->socket, *conn->tls_context);
    prepare_tls_connection(conn->tls->native_handle(), self->url.host(), self->verify, ec);
    if (ec) {
      co_return ec;
    }
  }
  self->conn = conn;

  self->touch();
  const bool proxied = self->via_proxy();
  const auto endpoints = co_await self->resolver.async_resolve(
      proxied ? self->proxy.host : self->url.host(),
      std::to_string(proxied ? self->proxy.port : self->url.port_number()),
      asio::redirect_error(kUseAwaitable, ec));
  if (self->aborted(gen)) {
    co_return asio::error::operation_aborted;
  }
  if (ec) {
    self->drop_connection();
    co_return ec;
  }
  bool connected = false;
  // What the last address answered (refused, unreachable, timed out) is what the caller
  // learns.
  for (const auto& entry : endpoints) {
    self->touch();
    co_await conn->socket.async_connect(entry.endpoint(), asio::redirect_error(kUseAwaitable, ec));
    if (self->aborted(gen)) {
      co_return asio::error::operation_aborted;
    }
    if (!ec) {
      connected = true;
      break;
    }
    error_code ignored;
    conn->socket.close(ignored);
  }
  if (!connected) {
    self->drop_connection();
    co_return ec ? ec : error_code(asio::error::host_not_found);
  }
  if (https && proxied) {
    ec = co_await open_tunnel(self, gen);
    if (ec) {
      if (ec != asio::error::operation_aborted) {
        self->drop_connection();
      }
      co_return ec;
    }
  }
  if (https) {
    self->touch();
    co_await conn->tls->handshake(ec);
    if (self->aborted(gen)) {
      co_return asio::error::operation_aborted;
    }
    if (ec) {
      // A refused certificate is told apart by its verification result (expired, another
      // host's, not trusted).
      const long verified = SSL_get_verify_result(conn->tls->native_handle());
      if (self->verify && verified != X509_V_OK) {
        ec = certificate_error(verified);
      }
      self->drop_connection();
      co_return ec;
    }
  }
  error_code ignored;
  conn->socket.set_option(tcp::no_delay(true), ignored);
  co_return co_await send_and_read(self, gen);
}

// Asks the proxy for a tunnel to the origin over the plain socket. The TLS handshake that
// follows runs inside the tunnel, so the certificate is checked against the origin's name.
awaitable<error_code> http_stream::impl::open_tunnel(std::shared_ptr<impl> self,
                                                     std::uint64_t gen) {
  const std::shared_ptr<connection> conn = self->conn;
  const std::string request = connect_request(self->url, self->proxy);
  error_code ec;
  self->touch();
  co_await asio::async_write(conn->socket, asio::buffer(request),
                             asio::redirect_error(kUseAwaitable, ec));
  if (self->aborted(gen)) {
    co_return asio::error::operation_aborted;
  }
  if (ec) {
    co_return ec;
  }
  response_reader reader;
  ec = co_await read_head(self, conn, reader, false, nullptr, gen);
  if (ec) {
    co_return ec;
  }
  if (reader.current() == response_reader::state::failed) {
    co_return reader.error();
  }
  // A refusal is the proxy's answer: its status and header lines are what the caller sees.
  self->response = reader.headers();
  self->head = read_response_head(reader.status(), self->response, head_context{});
  if (reader.status() != 200) {
    co_return reader.error() ? reader.error()
                             : make_error_code(static_cast<http_errc>(reader.status()));
  }
  // Nothing may follow the proxy's answer before the origin's TLS handshake.
  if (self->rx_available() > 0) {
    co_return make_error_code(http_errc::malformed_response_headers);
  }
  self->rx_clear();
  co_return error_code{};
}

awaitable<error_code> http_stream::impl::open_following(std::shared_ptr<impl> self,
                                                        parsed_url target, std::uint64_t gen) {
  error_code ec;
  for (;;) {
    ec = co_await open_once(self, target, gen);
    if (!(is_http_error(ec, 301) || is_http_error(ec, 302))) {
      break;
    }
    self->drop_connection();
    if (++self->redirect_count > self->max_redirects) {
      break;
    }
    error_code parse_error;
    const bool was_secure = self->url.protocol() == "https";
    const std::string next = self->response_location();
    target = parsed_url::parse(next, parse_error);
    // Leaving TLS would hand the rest of the transfer to anyone on the path.
    if (next.empty() || parse_error || (was_secure && target.protocol() != "https")) {
      ec = make_error_code(http_errc::invalid_redirect);
      break;
    }
  }
  self->redirect_count = 0;
  co_return ec;
}

awaitable<error_code> http_stream::impl::send_request(std::shared_ptr<impl> self,
                                                      option_list options, std::uint64_t gen) {
  if (!self->conn) {
    co_return asio::error::network_reset;
  }
  // Skip what is left of the previous body, so the next bytes are the new response.
  if (!self->body_done) {
    if (self->head.framing == body_framing::until_close) {
      co_return asio::error::network_reset;
    }
    std::vector<char> scratch(kReadChunk);
    for (;;) {
      const auto [ec, n] = co_await read_body(self, asio::buffer(scratch), gen);
      if (ec == asio::error::eof) {
        break;
      }
      if (ec) {
        co_return ec;
      }
    }
  }
  self->request_options = std::move(options);
  co_return co_await send_and_read(self, gen);
}

std::size_t http_stream::impl::take_buffered(char* out, std::size_t size) {
  if (!conn || body_done || size == 0 || rx_available() == 0) {
    return 0;
  }
  switch (head.framing) {
    case body_framing::none:
      return 0;
    case body_framing::length: {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>({size, body_remaining, rx_available()}));
      std::memcpy(out, rx.data() + rx_begin, n);
      rx_begin += n;
      body_remaining -= n;
      body_done = body_remaining == 0;
      return n;
    }
    case body_framing::chunked: {
      // Payload decoded before a fault is delivered first; the fault comes with the next
      // read that finds nothing decoded.
      if (decoder.failed()) {
        return 0;
      }
      const auto r = decoder.decode(std::span<const char>(rx.data() + rx_begin, rx_available()),
                                    std::span<char>(out, size));
      rx_begin += r.consumed;
      body_done = decoder.done();
      return r.produced;
    }
    case body_framing::until_close: {
      const std::size_t n = std::min(size, rx_available());
      std::memcpy(out, rx.data() + rx_begin, n);
      rx_begin += n;
      return n;
    }
  }
  return 0;
}

awaitable<std::pair<error_code, std::size_t>> http_stream::impl::read_body(
    std::shared_ptr<impl> self, asio::mutable_buffer buffer, std::uint64_t gen) {
  using result = std::pair<error_code, std::size_t>;
  auto* out = static_cast<char*>(buffer.data());
  for (;;) {
    if (!self->conn) {
      co_return result{asio::error::not_connected, 0};
    }
    if (self->body_done) {
      co_return result{asio::error::eof, 0};
    }
    if (buffer.size() == 0) {
      co_return result{error_code{}, 0};
    }
    if (const std::size_t n = self->take_buffered(out, buffer.size()); n > 0) {
      co_return result{error_code{}, n};
    }
    if (self->body_done) {
      co_return result{asio::error::eof, 0};
    }
    if (self->head.framing == body_framing::chunked && self->decoder.failed()) {
      self->body_done = true;
      co_return result{self->decoder.error(), 0};
    }
    const std::shared_ptr<connection> conn = self->conn;
    const bool direct = self->head.framing != body_framing::chunked;
    const asio::mutable_buffer target =
        !direct ? self->rx_space()
        : self->head.framing == body_framing::length
            ? asio::buffer(out, static_cast<std::size_t>(
                                    std::min<std::uint64_t>(buffer.size(), self->body_remaining)))
            : buffer;
    error_code ec;
    const std::size_t n = co_await read_some(*conn, target, ec);
    if (self->aborted(gen)) {
      co_return result{asio::error::operation_aborted, 0};
    }
    if (ec == asio::error::eof && self->head.framing == body_framing::until_close) {
      self->body_done = true;
      co_return result{asio::error::eof, 0};
    }
    if (is_end_of_stream(ec)) {
      // The body was cut short (over TLS: without close_notify it may have been).
      self->drop_connection();
      co_return result{asio::error::connection_reset, 0};
    }
    if (ec) {
      co_return result{ec, 0};
    }
    if (direct) {
      if (self->head.framing == body_framing::length) {
        self->body_remaining -= n;
        self->body_done = self->body_remaining == 0;
      }
      co_return result{error_code{}, n};
    }
    self->rx_end += n;
  }
}

http_stream::http_stream(asio::io_context& io) : m_impl(std::make_shared<impl>(io)) {}

http_stream::~http_stream() {
  m_impl->abort_all();
}

void http_stream::set_request_options(const option_list& options) {
  m_impl->request_options = options;
}
const option_list& http_stream::request_options() const {
  return m_impl->request_options;
}
void http_stream::set_max_redirects(std::int32_t count) {
  m_impl->max_redirects = count;
}
void http_stream::set_verify_certificate(bool verify) {
  m_impl->verify = verify;
}
void http_stream::set_ca_file(const std::string& path) {
  m_impl->ca_file = path;
}
void http_stream::set_proxy(const proxy_settings& proxy) {
  m_impl->proxy = proxy;
}
void http_stream::set_open_timeout(std::chrono::milliseconds timeout) {
  m_impl->open_timeout = timeout;
}
void http_stream::set_head_deadline(std::chrono::milliseconds deadline) {
  m_impl->head_deadline = deadline;
}

void http_stream::async_open(const parsed_url& url, handler done) {
  const std::shared_ptr<impl> self = m_impl;
  self->touch();
  const auto watch = self->open_timeout > std::chrono::milliseconds::zero()
                         ? std::make_shared<open_watch>(self)
                         : nullptr;
  if (watch) {
    watch->arm();
  }
  asio::co_spawn(
      self->io, impl::open_following(self, url, self->generation),
      [self, watch, done = std::move(done)](std::exception_ptr failure, error_code result) {
        self->deadline = clock_type::time_point::max();
        if (watch && watch->finish()) {
          result = asio::error::timed_out;
        } else if (failure) {
          result = asio::error::fault;
        }
        done(result);
      });
}

void http_stream::async_send_request(const option_list& options, handler done) {
  asio::co_spawn(m_impl->io, impl::send_request(m_impl, options, m_impl->generation),
                 [done = std::move(done)](std::exception_ptr failure, error_code result) {
                   done(failure ? error_code(asio::error::fault) : result);
                 });
}

void http_stream::async_read_some(asio::mutable_buffer buffer, read_handler done) {
  asio::co_spawn(m_impl->io, impl::read_body(m_impl, buffer, m_impl->generation),
                 [done = std::move(done)](std::exception_ptr failure,
                                          std::pair<error_code, std::size_t> result) {
                   if (failure) {
                     result = {asio::error::fault, 0};
                   }
                   done(result.first, result.second);
                 });
}

std::size_t http_stream::read_buffered(asio::mutable_buffer buffer) {
  return m_impl->take_buffered(static_cast<char*>(buffer.data()), buffer.size());
}

void http_stream::close(error_code& ec) {
  ec.clear();
  m_impl->abort_all();
}

bool http_stream::is_open() const {
  return m_impl->conn != nullptr;
}
const option_list& http_stream::response_options() const {
  return m_impl->response;
}
const response_head& http_stream::head() const {
  return m_impl->head;
}
const option_list& http_stream::request_record() const {
  return m_impl->record;
}
std::string http_stream::location() const {
  return m_impl->location;
}
int http_stream::status_code() const {
  return m_impl->head.status;
}
std::string http_stream::content_type() const {
  return m_impl->head.content_type;
}
std::int64_t http_stream::content_length() const {
  return m_impl->head.size();
}
bool http_stream::chunked() const {
  return m_impl->head.chunked;
}
bool http_stream::keep_alive() const {
  return m_impl->head.keep_alive;
}
const parsed_url& http_stream::url() const {
  return m_impl->url;
}
const cookie_jar& http_stream::cookies() const {
  return m_impl->jar;
}
asio::io_context& http_stream::get_io_context() {
  return m_impl->io;
}

}  // namespace dl
