// One HTTP/1.1 client connection over TCP or TLS.
//
// A stream opens a URL (resolve, connect, TLS handshake for "https", send the request, read
// the response status and header), sends further requests on the same open connection and
// delivers the response body in pieces, decoding the chunked transfer coding and reporting
// the end of the body as end-of-file (boost::asio::error::eof).
//
// Errors: failures of the stream and HTTP statuses other than 200 and 206 are values of the
// "HTTP" category (http_error.h); the status error is reported after the whole header was
// read, so `response_options()` is complete. A head whose Content-Length is not one plain
// decimal number (or whose Content-Length lines disagree) is
// http_errc::malformed_response_headers. Transport failures carry the system's codes. The
// stream throws nothing.
//
// Threads: a stream is used by one thread at a time, the one that runs its I/O context.
// `close` may be called while operations are pending; they then complete with
// boost::asio::error::operation_aborted. Handlers are invoked through the I/O context, never
// from inside the call that started the operation. Destroying a stream closes it; pending
// handlers still run (with operation_aborted), so they must not rely on the stream object.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "download/cookie_jar.h"
#include "download/option_list.h"
#include "download/parsed_url.h"
#include "download/response_head.h"

namespace dl {

inline constexpr std::int32_t proxy_kind_none = 0;
inline constexpr std::int32_t proxy_kind_http = 1;

// Proxy settings of a connection. Kind proxy_kind_none connects to the origin itself and
// ignores the other fields. Kind proxy_kind_http connects to host:port instead: an https
// origin is reached through a CONNECT tunnel, with TLS and the certificate check against
// the origin's name inside it; plain http is sent as absolute-form requests. A user (with
// the password) is sent as Basic credentials. A refusal of the proxy ends the open with its
// status (407 when it wants credentials, never asked again; 502 and the like for an origin
// it cannot reach).
struct proxy_settings {
  std::string host;
  std::int32_t port = 0;
  std::string user;
  std::string password;
  std::int32_t kind = 0;
};

class http_stream {
 public:
  using handler = std::function<void(const boost::system::error_code&)>;
  using read_handler = std::function<void(const boost::system::error_code&, std::size_t)>;

  // A closed stream with the defaults: 5 redirects, certificate verification on against the
  // system's store alone (no extra CA file), a 20-second timeout for `async_open`.
  explicit http_stream(boost::asio::io_context& io);
  ~http_stream();
  http_stream(const http_stream&) = delete;
  http_stream& operator=(const http_stream&) = delete;

  // These take effect at the next open or request.
  void set_request_options(const option_list& options);
  const option_list& request_options() const;
  void set_max_redirects(std::int32_t count);
  void set_verify_certificate(bool verify);
  // A PEM file of certificate authorities trusted besides the system store; empty for none.
  void set_ca_file(const std::string& path);
  void set_proxy(const proxy_settings& proxy);
  // The longest `async_open` waits for one step (resolve, connect, handshake, header) before
  // it fails with boost::asio::error::timed_out and the stream is closed; zero for no limit
  // (the caller closes the stream). The other operations have no timeout of their own.
  void set_open_timeout(std::chrono::milliseconds timeout);
  // The longest a response head may take in all, from its request on (30 s by default): a
  // head that trickles in line by line fails with boost::asio::error::timed_out at this
  // deadline, whatever the open timeout, and the connection is closed.
  void set_head_deadline(std::chrono::milliseconds deadline);

  // Opens `url`: resolve, connect, TLS handshake for "https", the request, the response
  // status and header. Up to `max_redirects` answers 301 and 302 are followed (never from
  // https to http: that gives http_errc::invalid_redirect); past them the last redirect's
  // status is the result. `done` gets success, a status error (after the last redirect), a
  // transport error, or timed_out (the open timeout). The caller runs the I/O context.
  void async_open(const parsed_url& url, handler done);

  // On an open connection, sends a new request built from `options` (they replace the
  // request options) and reads its response status and header. An unread rest of the
  // previous body is skipped first. Fails with boost::asio::error::network_reset when
  // the connection is not open or the previous body has no known end.
  void async_send_request(const option_list& options, handler done);

  // Delivers at most buffer-size body bytes; bytes that arrived with the header come first.
  // The end of the body completes with boost::asio::error::eof and 0 bytes (also when the
  // response has no body). Only a proper end ends a body: a complete Content-Length, the
  // chunked terminator or, for a body without a length, a clean close (over TLS with
  // close_notify). A connection that ends otherwise gives connection_reset; a broken chunk
  // gives http_errc::invalid_chunked_encoding after the payload decoded before it; no
  // connection at all gives not_connected. The buffer must stay valid until the handler runs.
  void async_read_some(boost::asio::mutable_buffer buffer, read_handler done);

  // Body bytes that have arrived already, taken at once without I/O: at most buffer-size,
  // 0 when none are in memory. The end of the body and every failure are left to
  // `async_read_some`. Not to be called while an `async_read_some` is pending.
  std::size_t read_buffered(boost::asio::mutable_buffer buffer);

  // Closes the connection (idempotent). Pending operations complete with operation_aborted.
  void close(boost::system::error_code& ec);
  bool is_open() const;

  // The last response: "_status_code" and every header line (name as received, value).
  const option_list& response_options() const;
  // What the last response's head means (framing, length, range, keep-alive).
  const response_head& head() const;
  // The record of the last request sent: "_path", the headers as sent, "_url" when used.
  const option_list& request_record() const;
  // The last Location header seen on this stream, made absolute; empty when none.
  std::string location() const;
  int status_code() const;  // 0 before the first response
  std::string content_type() const;
  // Content-Length of the last response, else the total of its Content-Range; -1 unknown.
  std::int64_t content_length() const;
  bool chunked() const;
  bool keep_alive() const;
  const parsed_url& url() const;  // the URL of the last request (after redirects)
  const cookie_jar& cookies() const;

  boost::asio::io_context& get_io_context();

  struct impl;

 private:
  std::shared_ptr<impl> m_impl;
};

}  // namespace dl
