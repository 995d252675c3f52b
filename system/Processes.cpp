#include "system/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/FdIo.h"
#include "platform/TextConvert.h"

namespace {

// The kernel keeps at most this many characters of a command name.
constexpr std::size_t kCommNameLength = 15;

std::string_view FileNamePart(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads the first 64 KiB of a /proc file (what there is of it when a read fails); false
// when it cannot be opened.
bool ReadProcFile(const std::string& path, std::string& out) {
  const platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return false;
  }
  out.assign(64 * 1024, '\0');
  std::size_t got = 0;
  platform::ReadUpTo(fd.get(), out.data(), out.size(), got);
  out.resize(got);
  return true;
}

// The executable of process `dir` as the kernel names it; false when its link is closed
// to us (another user's process) or it has none (a kernel thread, a zombie).
bool ExecutableOf(const std::string& dir, std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
    return false;
  }
  path.assign(target, static_cast<std::size_t>(n));
  // An executable removed while it runs reads as "<path> (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) {
    path.resize(path.size() - kDeleted.size());
  }
  return true;
}

bool MatchesByExecutable(const std::string& dir, std::string_view name, bool& readable) {
  std::string path;
  readable = ExecutableOf(dir, path);
  return readable && FileNamePart(path) == name;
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

bool MatchesByName(const std::string& dir, std::string_view name) {
  bool readable = false;
  return MatchesByExecutable(dir, name, readable) || (!readable && MatchesByCommand(dir, name));
}

// The parent of process `id` from /proc/<id>/stat ("pid (comm) state ppid ..."); 0 when it
// cannot be read.
std::uint32_t ParentOf(std::uint32_t id) {
  std::string stat;
  if (!ReadProcFile("/proc/" + std::to_string(id) + "/stat", stat)) {
    return 0;
  }
  const auto close = stat.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  unsigned long parent = 0;
  char state = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %lu", &state, &parent) != 2 || parent > INT_MAX) {
    return 0;
  }
  return static_cast<std::uint32_t>(parent);
}

bool DescendsFrom(std::uint32_t id, std::uint32_t ancestor) {
  // The chain ends at init (1) or the idle task (0); the bound only guards against a
  // chain that changes while it is walked.
  for (int depth = 0; depth < 4096 && id > 1; ++depth) {
    id = ParentOf(id);
    if (id == ancestor) {
      return true;
    }
  }
  return false;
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
    if (MatchesByName("/proc/" + std::to_string(id), wanted)) {
      pid = id;
      return true;
    }
  }
  return false;
}

bool FindDescendantByName(const std::wstring& name, std::uint32_t& pid) {
  const std::string wanted = platform::WideToUtf8(name);
  if (wanted.empty() || wanted.find('/') != std::string::npos) {
    return false;
  }
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (const std::uint32_t id : ListProcessIds()) {
    if (MatchesByName("/proc/" + std::to_string(id), wanted) && DescendsFrom(id, self)) {
      pid = id;
      return true;
    }
  }
  return false;
}

bool FindProcessByExecutable(const std::string& exePath, std::uint32_t& pid, std::uint32_t& owner) {
  if (exePath.empty() || exePath.front() != '/') {
    return false;
  }
  // The kernel names an executable by its real path: links in the folders are resolved.
  std::string wanted = exePath;
  const auto slash = exePath.rfind('/');
  if (char* real =
          ::realpath(exePath.substr(0, std::max<std::size_t>(slash, 1)).c_str(), nullptr)) {
    wanted =
        std::string(real) + (std::string_view(real) == "/" ? "" : "/") + exePath.substr(slash + 1);
    std::free(real);
  }
  for (const std::uint32_t id : ListProcessIds()) {
    const std::string dir = "/proc/" + std::to_string(id);
    std::string path;
    struct stat info {};
    if (ExecutableOf(dir, path) && path == wanted && ::stat(dir.c_str(), &info) == 0) {
      pid = id;
      owner = info.st_uid;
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
