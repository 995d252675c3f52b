/*
 * Wraps a POSIX file descriptor for a fetch's target file, which can be created or truncated,
 * sized, written and closed. Static helpers delete a file and create its parent folders.
 */
#include "http/TargetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FdIo.h"
#include "platform/TextConvert.h"

bool CTargetFile::Create(std::wstring_view path) {
  Close();
  const std::string name = platform::WideToUtf8(path);
  if (name.empty()) {
    return false;
  }
  // The 0644 mode is further reduced by the process umask.
  m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return m_fd >= 0;
}

bool CTargetFile::Write(const char* data, std::size_t size) {
  return platform::WriteAll(m_fd, std::string_view(data, size));
}

bool CTargetFile::SetLength(std::uint64_t length) {
  // Seeking back to 0 after resizing makes the writes that follow fill the file from its start.
  return ::ftruncate(m_fd, static_cast<off_t>(length)) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0;
}

void CTargetFile::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void CTargetFile::Remove(std::wstring_view path) {
  const std::string name = platform::WideToUtf8(path);
  if (!name.empty()) {
    ::unlink(name.c_str());
  }
}

void CTargetFile::CreateFolders(std::wstring_view path) {
  const std::string name = platform::WideToUtf8(path);
  // Starting the search at 1 skips a leading root "/". For "/a/b/c.txt", "/a" and then "/a/b" are
  // tried, and mkdir runs only for those that stat cannot find.
  for (auto slash = name.find('/', 1); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string folder = name.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
      ::mkdir(folder.c_str(), 0755);
    }
  }
}
