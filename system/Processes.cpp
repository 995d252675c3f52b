#include "system/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

#include "platform/TextConvert.h"

namespace {

// The kernel keeps at most this many characters of a command name.
constexpr std::size_t kCommNameLength = 15;

std::string_view FileNamePart(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads a small /proc file whole; false when it cannot be opened.
bool ReadProcFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  out.clear();
  char buffer[4096];
  while (out.size() < 64 * 1024) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool MatchesByExecutable(const std::string& dir, std::string_view name, bool& readable) {
  char target[4096];
  const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target);
  readable = n > 0;
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
    return false;
  }
  std::string_view path(target, static_cast<std::size_t>(n));
  // An executable removed while it runs reads as "<path> (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) {
    path.remove_suffix(kDeleted.size());
  }
  return FileNamePart(path) == name;
}

// For processes whose executable link is closed to us: the command name must agree with
// the name (cut to 15 characters), and a name that was cut must also be the file name of
// argv[0]. Kernel threads and zombies have no command line and never match.
bool MatchesByCommand(const std::string& dir, std::string_view name) {
  std::string cmdline;
  if (!ReadProcFile(dir + "/cmdline", cmdline) || cmdline.empty()) {
    return false;
  }
  std::string comm;
  if (!ReadProcFile(dir + "/comm", comm)) {
    return false;
  }
  if (!comm.empty() && comm.back() == '\n') {
    comm.pop_back();
  }
  if (comm != name.substr(0, kCommNameLength)) {
    return false;
  }
  if (name.size() <= kCommNameLength) {
    return true;
  }
  const std::string_view argv0(cmdline.c_str());
  return FileNamePart(argv0) == name;
}

std::vector<std::uint32_t> ListProcessIds() {
  std::vector<std::uint32_t> ids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return ids;
  }
  while (const dirent* entry = ::readdir(proc)) {
    std::uint64_t id = 0;
    const char* c = entry->d_name;
    for (; *c >= '0' && *c <= '9' && id <= INT_MAX; ++c) {
      id = id * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    if (*c == '\0' && c != entry->d_name && id > 0 && id <= INT_MAX) {
      ids.push_back(static_cast<std::uint32_t>(id));
    }
  }
  ::closedir(proc);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

bool FindProcessByName(const std::wstring& name, std::uint32_t& pid) {
  const std::string wanted = platform::WideToUtf8(name);
  if (wanted.empty() || wanted.find('/') != std::string::npos) {
    return false;
  }
  for (const std::uint32_t id : ListProcessIds()) {
    const std::string dir = "/proc/" + std::to_string(id);
    bool readable = false;
    if (MatchesByExecutable(dir, wanted, readable) ||
        (!readable && MatchesByCommand(dir, wanted))) {
      pid = id;
      return true;
    }
  }
  return false;
}

bool KillProcess(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) {
    return false;
  }
  return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}
