/*
 * Wraps a POSIX descriptor for the data file. open creates the file if it is missing, and reads
 * and writes use pread and pwrite at explicit offsets, so the descriptor's own offset is never
 * moved. read and write keep a position of their own in m_position. sync_folder_of flushes the
 * folder that holds a path.
 */
#include "download/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/TextConvert.h"

namespace dl {

namespace {

std::error_code last_system_error() {
  return {errno, std::system_category()};
}

}  // namespace

void sync_folder_of(const std::wstring& path, std::error_code& ec) {
  ec.clear();
  std::string folder = platform::WideToUtf8(path);
  const std::size_t slash = folder.rfind('/');
  // Example: "/a/b.dat" gives "/a", "/b.dat" gives "/", and "b.dat" gives ".".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ec = last_system_error();
    return;
  }
  // An fsync on the folder makes a created or renamed entry in it durable, not only the file's
  // bytes.
  if (::fsync(fd) != 0) {
    ec = last_system_error();
  }
  ::close(fd);
}

default_storge::~default_storge() {
  close();
}

void default_storge::open(const std::wstring& path, std::error_code& ec) {
  close();
  const std::string name = platform::WideToUtf8(path);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ec = last_system_error();
    return;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  m_fd = fd;
  // A fresh open starts the sequential position at 0, even for an existing file.
  m_position = 0;
  ec.clear();
}

void default_storge::close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

namespace {

// Repeats `step(done)` (one pread or pwrite of the rest at offset + done) until `count`
// bytes moved, an error, or a zero return: a write that moves nothing means the disk is
// full, a read that moves nothing is the end of the file. Returns the bytes moved.
template <typename Step>
std::int64_t transfer_all(int fd, std::int32_t count, bool zero_is_full, std::error_code& ec,
                          Step step) {
  ec.clear();
  if (fd < 0) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return 0;
  }
  std::int64_t done = 0;
  // pread and pwrite may move fewer bytes than asked, so the loop resumes at offset + done; EINTR
  // repeats the same step.
  while (done < count) {
    const ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ec = last_system_error();
      break;
    }
    if (n == 0) {
      if (zero_is_full) {
        ec = std::make_error_code(std::errc::no_space_on_device);
      }
      break;
    }
    done += n;
  }
  // After an error, the bytes moved before it are still returned, with ec set.
  return done;
}

}  // namespace

std::int64_t default_storge::write_at(const char* data, std::int64_t offset, std::int32_t count,
                                      std::error_code& ec) {
  return transfer_all(m_fd, count, true, ec, [&](std::int64_t done) {
    return ::pwrite(m_fd, data + done, static_cast<std::size_t>(count - done),
                    static_cast<off_t>(offset + done));
  });
}

std::int64_t default_storge::write(const char* data, std::int32_t count, std::error_code& ec) {
  const std::int64_t n = write_at(data, m_position, count, ec);
  // The position advances by what moved, even after a partial transfer that ended in an error.
  m_position += n;
  return n;
}

std::int64_t default_storge::read_at(char* data, std::int64_t offset, std::int32_t count,
                                     std::error_code& ec) {
  return transfer_all(m_fd, count, false, ec, [&](std::int64_t done) {
    return ::pread(m_fd, data + done, static_cast<std::size_t>(count - done),
                   static_cast<off_t>(offset + done));
  });
}

std::int64_t default_storge::read(char* data, std::int32_t count, std::error_code& ec) {
  const std::int64_t n = read_at(data, m_position, count, ec);
  m_position += n;
  return n;
}

bool default_storge::is_end() {
  char byte;
  std::error_code ec;
  // True at or past the end of the file, and also when the read fails or the file is closed.
  return read_at(&byte, m_position, 1, ec) != 1;
}

void default_storge::sync(std::error_code& ec) {
  if (m_fd < 0) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return;
  }
  ec.clear();
  // fdatasync flushes the data and the metadata needed to read it back, such as the size.
  if (::fdatasync(m_fd) != 0) {
    ec = last_system_error();
  }
}

std::int64_t default_storge::length(std::error_code& ec) const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
    ec = m_fd < 0 ? std::make_error_code(std::errc::bad_file_descriptor) : last_system_error();
    return -1;
  }
  ec.clear();
  return static_cast<std::int64_t>(st.st_size);
}

void default_storge::truncate(std::int64_t size, std::error_code& ec) {
  if (m_fd < 0) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return;
  }
  ec.clear();
  // ftruncate both shortens and lengthens the file; a lengthened part reads as zeros.
  if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
    ec = last_system_error();
  }
}

}  // namespace dl
