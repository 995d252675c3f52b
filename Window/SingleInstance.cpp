#include "Window/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/TextConvert.h"
#include "platform/VersionRecord.h"

namespace {

constexpr char kRestoreRequest[] = "restore\n";
constexpr char kRestoreAnswer[] = "ok\n";
// How long the listener waits for a connected client to say what it wants.
constexpr int kClientReadTimeoutMs = 1000;

bool IsFolder(const char* path) {
  struct stat st {};
  return path != nullptr && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// In a shared folder every name carries the user id, so one user's files never stand in
// another user's way.
std::string UserSuffix(bool privateToUser) {
  return privateToUser ? std::string() : "-" + std::to_string(::getuid());
}

std::uint64_t Fnv1a64(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (!MakeAddress(path, address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Reads what arrives within `timeoutMs`, up to `limit` bytes or the first line feed.
std::string ReadLine(int fd, int timeoutMs, std::size_t limit) {
  std::string text;
  while (text.size() < limit && (text.empty() || text.back() != '\n')) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
      break;
    }
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, limit - text.size()), 0);
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

bool SendAll(int fd, const char* text) {
  const std::size_t size = std::strlen(text);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd, text + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::wstring GetFileDescription(const std::wstring& path) {
  platform::IniDocument record;
  if (!platform::ReadVersionRecord(platform::WideToUtf8(path), record)) {
    return {};
  }
  const auto block = record.find(L"040904b0");
  if (block == record.end()) {
    return {};
  }
  const auto value = block->second.find(L"FileDescription");
  return value == block->second.end() ? std::wstring() : value->second;
}

std::wstring GetInstanceName(const std::wstring& path) {
  std::wstring name = GetFileDescription(path);
  if (!name.empty()) {
    return name;
  }
  const auto slash = path.rfind(L'/');
  name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind(L'.');
  if (dot != std::wstring::npos) {
    name.erase(dot);
  }
  return name;
}

std::string InstanceRuntimeFolder(bool& privateToUser) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsFolder(runtime)) {
    privateToUser = true;
    return runtime;
  }
  privateToUser = false;
  if (const char* tmp = std::getenv("TMPDIR"); IsFolder(tmp)) {
    return tmp;
  }
  return "/tmp";
}

CInstanceLock::~CInstanceLock() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

bool CInstanceLock::Acquire(const std::wstring& instanceName, std::string& error) {
  if (m_fd >= 0) {
    return true;
  }
  std::string name = platform::WideToUtf8(instanceName);
  for (char& c : name) {
    if (c == '/') {
      c = '_';
    }
  }
  // The folder is asked first: whether the name carries the user id depends on it.
  bool privateToUser = false;
  const std::string folder = InstanceRuntimeFolder(privateToUser);
  m_path = folder + "/" + name + UserSuffix(privateToUser) + ".lock";
  const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = ErrnoText(("cannot open " + m_path).c_str());
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? "another copy holds " + m_path
                                 : ErrnoText(("cannot lock " + m_path).c_str());
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

std::string RestoreSocketPath(const std::wstring& title) {
  bool privateToUser = false;
  const std::string folder = InstanceRuntimeFolder(privateToUser);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(Fnv1a64(platform::WideToUtf8(title))));
  return folder + "/vexmora-setup-" + hash + UserSuffix(privateToUser) + ".sock";
}

bool RequestRestore(const std::wstring& title, int timeoutMs) {
  const int fd = ConnectTo(RestoreSocketPath(title));
  if (fd < 0) {
    return false;
  }
  const bool ok = SendAll(fd, kRestoreRequest) &&
                  ReadLine(fd, timeoutMs, sizeof kRestoreAnswer) == kRestoreAnswer;
  ::close(fd);
  return ok;
}

CRestoreListener::~CRestoreListener() {
  Stop();
}

bool CRestoreListener::Start(const std::wstring& title, std::function<void()> onRestore,
                             std::string& error) {
  if (m_thread.joinable()) {
    error = "already listening";
    return false;
  }
  const std::string path = RestoreSocketPath(title);
  sockaddr_un address;
  if (!MakeAddress(path, address)) {
    error = "socket path too long: " + path;
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = ErrnoText("socket");
    return false;
  }
  const auto bindIt = [&] {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  bool bound = bindIt();
  if (!bound && errno == EADDRINUSE) {
    // A live listener answers a connection; a file left by a copy that died refuses it.
    const int probe = ConnectTo(path);
    if (probe >= 0) {
      ::close(probe);
      ::close(fd);
      error = "another process listens on " + path;
      return false;
    }
    ::unlink(path.c_str());
    bound = bindIt();
  }
  if (!bound || ::listen(fd, 4) != 0) {
    error = ErrnoText(("cannot listen on " + path).c_str());
    ::close(fd);
    return false;
  }
  if (::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
    error = ErrnoText("pipe");
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  m_listenFd = fd;
  m_path = path;
  m_onRestore = std::move(onRestore);
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CRestoreListener::Stop() {
  if (!m_thread.joinable()) {
    return;
  }
  const char wake = 1;
  while (::write(m_wakeFds[1], &wake, 1) < 0 && errno == EINTR) {
  }
  m_thread.join();
  ::close(m_listenFd);
  ::close(m_wakeFds[0]);
  ::close(m_wakeFds[1]);
  m_listenFd = m_wakeFds[0] = m_wakeFds[1] = -1;
  ::unlink(m_path.c_str());
}

void CRestoreListener::Run() {
  for (;;) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    if ((fds[0].revents & POLLIN) == 0) {
      return;  // the listening socket failed
    }
    const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    if (ReadLine(client, kClientReadTimeoutMs, sizeof kRestoreRequest) == kRestoreRequest) {
      m_onRestore();
      SendAll(client, kRestoreAnswer);
    }
    ::close(client);
  }
}
