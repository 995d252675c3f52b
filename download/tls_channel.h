// TLS on a connected TCP socket, with OpenSSL reading and writing the socket itself.
//
// The records go from the socket into OpenSSL's own read buffer and are decrypted there, so
// a body byte is copied once on its way to the caller (a memory BIO pair between the socket
// and OpenSSL would copy it twice more). OpenSSL reads ahead: one receive takes in as many
// records as its buffer holds. The socket is switched to non-blocking mode, and the channel
// waits for its readiness through the socket's I/O context whenever OpenSSL would block.
//
// Errors are those of Asio's TLS stream: a close_notify is boost::asio::error::eof, a cut
// without one boost::asio::ssl::error::stream_truncated, a TLS failure a value of Asio's
// "asio.ssl" category, a transport failure the system's code. Closing the socket ends a wait
// in progress with operation_aborted.
//
// Threads: used by one thread at a time, the one that runs the socket's I/O context.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without it

#include <openssl/ssl.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

namespace dl {

class tls_channel {
 public:
  // The connection's TLS state from `context`; `socket` need not be connected yet, but must
  // outlive the channel.
  tls_channel(boost::asio::ip::tcp::socket& socket, boost::asio::ssl::context& context);
  ~tls_channel();
  tls_channel(const tls_channel&) = delete;
  tls_channel& operator=(const tls_channel&) = delete;

  SSL* native_handle() { return m_ssl.get(); }

  // The client handshake over the connected socket.
  boost::asio::awaitable<void> handshake(boost::system::error_code& ec);
  // At least one byte and at most buffer-size of decrypted data: what has been decrypted
  // already is taken too, so one call fills the buffer when the records are there.
  boost::asio::awaitable<std::size_t> read_some(boost::asio::mutable_buffer buffer,
                                                boost::system::error_code& ec);
  boost::asio::awaitable<void> write_all(boost::asio::const_buffer buffer,
                                         boost::system::error_code& ec);

 private:
  struct ssl_free {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };

  // Runs `step` (an SSL call that returns 1 or a byte count on success) until it succeeds,
  // awaiting the socket's readiness in between; its result, or 0 with `ec` set.
  template <typename Step>
  boost::asio::awaitable<int> drive(Step step, boost::system::error_code& ec);
  boost::system::error_code attach();

  boost::asio::ip::tcp::socket& m_socket;
  std::unique_ptr<SSL, ssl_free> m_ssl;
  bool m_attached = false;
  // The end or failure met while taking buffered records after some data: the next read's.
  boost::system::error_code m_deferred;
};

}  // namespace dl
