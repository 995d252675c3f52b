// Whole reads and writes on a file descriptor: the loops that every short write or read,
// and every interruption by a signal, would otherwise need at each caller; and a descriptor
// closed when its owner goes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace platform {

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  void reset(int fd) {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    m_fd = fd;
  }

 private:
  int m_fd;
};

// Writes all of `bytes`; false when a write fails or takes nothing (errno tells why).
bool WriteAll(int fd, std::string_view bytes);

// Reads until `size` bytes are in `buffer` or the file ends; `got` is how many arrived.
// False when a read fails (what arrived before stays in `buffer`).
bool ReadUpTo(int fd, char* buffer, std::size_t size, std::size_t& got);

}  // namespace platform
