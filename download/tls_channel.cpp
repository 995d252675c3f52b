/*
 * Runs OpenSSL calls on a non-blocking socket as coroutines. Each SSL call goes through drive,
 * which attaches the socket on first use, repeats the call and awaits the socket's readiness
 * whenever OpenSSL wants to read or write. Failures are mapped by failure() from the SSL reason,
 * the error queue and the saved errno. read_some takes already decrypted data without waiting and
 * keeps a later end or failure in m_deferred for the next call.
 */
#include "download/tls_channel.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <openssl/err.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace dl {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// OpenSSL's read buffer: with read-ahead, one receive takes in up to this many bytes of
// records (its default holds one record of 16 KiB).
constexpr int kReadAheadBuffer = 64 * 1024;

// What a failed SSL call means, in the values Asio's TLS stream gives for the same events.
error_code failure(int reason, int saved_errno) {
  if (reason == SSL_ERROR_ZERO_RETURN) {
    return asio::error::eof;  // close_notify
  }
  // This takes the oldest code from the thread's error queue. drive and read_some clear the queue
  // before each call, so the code belongs to that call.
  const unsigned long code = ERR_get_error();
  if (reason == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    return asio::ssl::error::stream_truncated;
  }
  if (code != 0) {
    return {static_cast<int>(code), asio::error::get_ssl_category()};
  }
  if (reason == SSL_ERROR_SYSCALL && saved_errno != 0) {
    return {saved_errno, boost::system::system_category()};
  }
  // A SYSCALL failure with neither a queued code nor an errno is reported as a cut stream; any
  // other reason left is an unspecified failure.
  return reason == SSL_ERROR_SYSCALL ? error_code(asio::ssl::error::stream_truncated)
                                     : error_code(asio::ssl::error::unspecified_system_error);
}

}  // namespace

tls_channel::tls_channel(asio::ip::tcp::socket& socket, asio::ssl::context& context)
    : m_socket(socket), m_ssl(SSL_new(context.native_handle())) {
  // SSL_new may return null; attach then reports no_memory on the first drive.
  if (m_ssl) {
    SSL_set_connect_state(m_ssl.get());
    // Partial writes let SSL_write return after part of a buffer, which write_all adds to its
    // count.
    SSL_set_mode(m_ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_read_ahead(m_ssl.get(), 1);
    SSL_set_default_read_buffer_len(m_ssl.get(), kReadAheadBuffer);
  }
}

tls_channel::~tls_channel() = default;

error_code tls_channel::attach() {
  if (!m_ssl) {
    return asio::error::no_memory;
  }
  error_code ec;
  m_socket.non_blocking(true, ec);
  // Non-blocking mode makes OpenSSL return WANT_READ or WANT_WRITE instead of blocking. A failing
  // SSL_set_fd leaves its reason on the error queue, where failure() finds it.
  if (!ec && SSL_set_fd(m_ssl.get(), m_socket.native_handle()) != 1) {
    ec = failure(SSL_ERROR_SSL, 0);
  }
  // The flag is set only on success, so a failed attach is tried again on the next drive.
  m_attached = !ec;
  return ec;
}

template <typename Step>
asio::awaitable<int> tls_channel::drive(Step step, error_code& ec) {
  ec.clear();
  if (!m_attached && m_socket.is_open()) {
    ec = attach();
  }
  for (;;) {
    // A closed socket's descriptor may belong to something else by now.
    if (!ec && !m_socket.is_open()) {
      ec = asio::error::bad_descriptor;
    }
    if (ec) {
      co_return 0;
    }
    ERR_clear_error();
    // Cleared before the call and saved right after it, so failure() sees only this call's errno.
    errno = 0;
    const int result = step();
    const int saved_errno = errno;
    if (result > 0) {
      co_return result;
    }
    const int reason = SSL_get_error(m_ssl.get(), result);
    if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
      ec = failure(reason, saved_errno);
      co_return 0;
    }
    // A failed wait, such as operation_aborted when the socket is closed, lands in `ec` and ends
    // the loop at its top with 0.
    co_await m_socket.async_wait(reason == SSL_ERROR_WANT_READ ? asio::ip::tcp::socket::wait_read
                                                               : asio::ip::tcp::socket::wait_write,
                                 asio::redirect_error(asio::use_awaitable, ec));
  }
}

asio::awaitable<void> tls_channel::handshake(error_code& ec) {
  co_await drive([this] { return SSL_connect(m_ssl.get()); }, ec);
}

asio::awaitable<std::size_t> tls_channel::read_some(asio::mutable_buffer buffer, error_code& ec) {
  auto* out = static_cast<char*>(buffer.data());
  const auto size = [](std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
  };
  // m_deferred is never cleared, so every later read reports it.
  if (m_deferred) {
    ec = m_deferred;
    co_return 0;
  }
  if (buffer.size() == 0) {
    ec.clear();
    co_return 0;
  }
  std::size_t total = static_cast<std::size_t>(
      co_await drive([&] { return SSL_read(m_ssl.get(), out, size(buffer.size())); }, ec));
  // Records decrypted or received already are taken without waiting. A record not complete
  // yet ends this; so does the end of the stream or a failure, which the next call reports.
  while (!ec && total < buffer.size() && SSL_has_pending(m_ssl.get()) == 1) {
    ERR_clear_error();
    errno = 0;
    const int n = SSL_read(m_ssl.get(), out + total, size(buffer.size() - total));
    const int saved_errno = errno;
    if (n <= 0) {
      const int reason = SSL_get_error(m_ssl.get(), n);
      if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
        // Kept for the next call rather than set in `ec`, so the bytes already copied are
        // returned. A WANT reason here means an incomplete record: the loop stops with no error.
        m_deferred = failure(reason, saved_errno);
      }
      break;
    }
    total += static_cast<std::size_t>(n);
  }
  co_return total;
}

asio::awaitable<void> tls_channel::write_all(asio::const_buffer buffer, error_code& ec) {
  const auto* data = static_cast<const char*>(buffer.data());
  std::size_t done = 0;
  ec.clear();
  while (!ec && done < buffer.size()) {
    // SSL_write takes an int count. On failure drive returns 0 and `ec` ends the loop.
    const int chunk = static_cast<int>(std::min<std::size_t>(buffer.size() - done, INT_MAX));
    done += static_cast<std::size_t>(
        co_await drive([&] { return SSL_write(m_ssl.get(), data + done, chunk); }, ec));
  }
}

}  // namespace dl
