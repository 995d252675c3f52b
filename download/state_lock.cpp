/*
 * Works on descriptors with flock: acquire opens or creates the state file, locks it without
 * waiting, and keeps it only if it is still the file at the path. release removes an empty file
 * while still holding the lock, then closes.
 */
#include "download/state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/TextConvert.h"

namespace dl {

namespace {

int open_file(const std::string& name, int flags) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool lock_now(int fd) {
  int result;
  do {
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The locked descriptor is still the file at `name`: not removed or replaced meanwhile.
bool still_at_path(int fd, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

bool state_lock::acquire(const std::wstring& path, std::error_code& ec) {
  release();
  ec.clear();
  const std::string name = platform::WideToUtf8(path);
  for (;;) {
    const int fd = open_file(name, O_RDWR | O_CREAT);
    if (fd < 0) {
      ec = {errno, std::system_category()};
      return false;
    }
    if (!lock_now(fd)) {
      const int error = errno;
      ::close(fd);
      ec = error == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy)
                                : std::error_code(error, std::system_category());
      return false;
    }
    // A holder may unlink the file between our open and our lock; keeping that file would lock one
    // no longer at the path while another run locks the new one.
    if (still_at_path(fd, name)) {
      m_fd = fd;
      m_path = path;
      return true;
    }
    ::close(fd);  // its holder removed it before letting go: lock the one there now
  }
}

void state_lock::release() {
  if (m_fd < 0) {
    return;
  }
  struct stat held {};
  // The unlink comes before close, so no other run holds this file then; the path check spares a
  // file that replaced it.
  if (::fstat(m_fd, &held) == 0 && held.st_size == 0 &&
      still_at_path(m_fd, platform::WideToUtf8(m_path))) {
    ::unlink(platform::WideToUtf8(m_path).c_str());
  }
  ::close(m_fd);
  m_fd = -1;
  m_path.clear();
}

bool state_file_in_use(const std::wstring& path) {
  const int fd = open_file(platform::WideToUtf8(path), O_RDONLY);
  if (fd < 0) {
    return false;
  }
  const bool in_use = !lock_now(fd);
  ::close(fd);  // lets go of a lock taken just now
  return in_use;
}

}  // namespace dl
