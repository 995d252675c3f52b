/*
 * Runs a loopback server on a background thread that answers every connection with the same canned
 * bytes. The constructor binds an ephemeral port and starts Serve. Serve accepts connections one
 * at a time, reads a request until its head and Content-Length body are complete, records it under
 * m_lock and sends the reply. A pipe is the only way to stop the thread: the destructor writes one
 * byte to it, every pending wait then returns, Serve exits and the join can finish.
 */
#include "tests/http_local/CannedPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {
namespace {

// Waits until `fd` is readable or the wake pipe fires; false on the latter.
bool WaitReadable(int fd, int wake) {
  // poll has no timeout, so this blocks until the socket or the wake pipe has data.
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  // The result is false whenever the wake pipe is readable, even if `fd` is readable too, so
  // shutdown always takes precedence over more traffic.
  return (fds[1].revents & POLLIN) == 0;
}

// Only these two spellings of the header are found. With neither, the body counts as empty. For
// example, "...\r\nContent-Length: 12" gives 12.
std::size_t BodyLength(const std::string& head) {
  for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
    const auto at = head.find(name);
    if (at != std::string::npos) {
      return std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
    }
  }
  return 0;
}

}  // namespace

CannedPeer::CannedPeer(std::string reply, bool hold) : m_reply(std::move(reply)), m_hold(hold) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `address` is still 0, so bind takes an ephemeral port, and getsockname reads the
  // chosen number back into `address`.
  socklen_t length = sizeof address;
  ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(m_listener, 8);
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // Without the wake pipe the thread could never be stopped, so failing to create it ends the
  // process.
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    std::abort();
  }
  // The thread starts last, after m_port and the pipe are set, because Serve uses both.
  m_thread = std::thread([this] { Serve(); });
}

CannedPeer::~CannedPeer() {
  const char byte = 1;
  (void)!::write(m_wake[1], &byte, 1);
  m_thread.join();
  ::close(m_listener);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

std::vector<std::string> CannedPeer::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

void CannedPeer::Serve() {
  while (WaitReadable(m_listener, m_wake[0])) {
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    std::string text;
    char chunk[4096];
    bool open = true;
    bool woken = false;
    for (;;) {
      const auto end = text.find("\r\n\r\n");
      // The request is complete once it holds the head, the blank line and the declared body. For
      // example, a blank line at index 40 with Content-Length 5 needs 40 + 4 + 5 = 49 bytes.
      if (end != std::string::npos && text.size() >= end + 4 + BodyLength(text.substr(0, end))) {
        break;
      }
      if (!WaitReadable(fd, m_wake[0])) {
        open = false;
        woken = true;
        break;
      }
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // A request is recorded even when it was cut off or interrupted, so Requests() also shows
      // partial ones.
      m_requests.push_back(text);
    }
    // Only a fully read request gets the reply. A connection that the client closed, or that the
    // wake pipe interrupted, is closed without an answer.
    if (open) {
      (void)!::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
      if (m_hold) {
        // With hold, the connection stays open, with nothing more sent, until the destructor
        // signals. Serve then returns, so no later connection is served.
        WaitReadable(m_wake[0], m_wake[0]);
        ::close(fd);
        return;
      }
    }
    ::close(fd);
    if (woken) {
      return;
    }
  }
}

}  // namespace testing_support
