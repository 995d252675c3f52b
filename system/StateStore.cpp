#include "system/StateStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/FdIo.h"

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  return path;
}

std::string ValuePath(const std::string& key, std::string_view name) {
  return WithSlash(key) + std::string(name);
}

}  // namespace

std::string GetStateFolder() {
  if (const char* dir = std::getenv("VEXMORA_STATE_DIR"); dir != nullptr && *dir != '\0') {
    return WithSlash(dir);
  }
  if (::geteuid() == 0) {
    return "/var/lib/";
  }
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return WithSlash(state);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return WithSlash(std::string(home) + "/.local/state");
  }
  return {};
}

StateKeyDisposition CreateStateKey(const std::string& path) {
  if (path.empty()) {
    return kStateKey_Failed;
  }
  if (::mkdir(path.c_str(), 0700) == 0) {
    return kStateKey_Created;
  }
  if (errno != EEXIST) {
    return kStateKey_Failed;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return kStateKey_Failed;
  }
  return kStateKey_Existed;
}

bool ReadStateValue(const std::string& key, std::string_view name, std::string& value,
                    std::size_t limit) {
  const int fd = ::open(ValuePath(key, name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::vector<char> buffer(limit);
  std::size_t got = 0;
  const bool read = platform::ReadUpTo(fd, buffer.data(), limit, got);
  ::close(fd);
  if (!read) {
    return false;
  }
  std::string text(buffer.data(), got);
  if (const auto zero = text.find('\0'); zero != std::string::npos) {
    text.erase(zero);
  }
  value = std::move(text);
  return true;
}

bool WriteStateValue(const std::string& key, std::string_view name, std::string_view value) {
  const std::string target = ValuePath(key, name);
  std::string temp = target + ".XXXXXX";
  // mkstemp makes the file with mode 0600.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written = platform::WriteAll(fd, value) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}
