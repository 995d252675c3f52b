/*
 * Keeps one copy of the setup per user and lets a later copy ask the running one to come forward.
 * Both mechanisms live in the folder InstanceRuntimeFolder picks. CInstanceLock holds an exclusive
 * flock on a per-name lock file there, and CRestoreListener serves a Unix stream socket whose file
 * name is a hash of the window title. RequestRestore sends kRestoreRequest and waits for
 * kRestoreAnswer, which the listener thread sends only after calling onRestore. Stop wakes that
 * thread through a pipe before closing the socket and removing its file.
 */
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
#include <filesystem>

#include "platform/TextConvert.h"
#include "platform/VersionRecord.h"

namespace {

// Both messages end in a line feed so ReadLine can stop at it. Readers pass sizeof, which counts
// the terminating zero, so the limit is one byte more than the text.
constexpr char kRestoreRequest[] = "restore\n";
constexpr char kRestoreAnswer[] = "ok\n";
// How long the listener waits for a connected client to say what it wants.
constexpr int kClientReadTimeoutMs = 1000;

// The name of the fallback folders below /run and the cache folder.
constexpr char kFolderName[] = "vexmora-setup";

// A folder of the effective user's that nobody else may write.
bool IsOwnFolder(const char* path) {
  // Refuses a null or relative value, a non-folder, a folder of another user and one writable by
  // group or others; e.g. mode 0775 fails, 0700 passes.
  struct stat st {};
  return path != nullptr && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string CacheFolder() {
  // A relative value of either variable is ignored. Empty text when neither is usable, which
  // UsePrivateFolder then refuses.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return std::string(cache) + "/" + kFolderName;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.cache/" + kFolderName;
  }
  return {};
}

// Each byte is folded in by xor then multiply, so the same title always gives the same 64-bit
// value in every copy, and byte order matters.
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

// sun_path must also hold the terminating zero, so a path of sizeof sun_path bytes or more is
// refused; the memset leaves the rest zeroed.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // An empty path would name the abstract socket of zero bytes, which anyone can take.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (!MakeAddress(path, address)) {
    // An empty path also reports ENAMETOOLONG; this is how RequestRestore fails when no runtime
    // folder exists.
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // errno is saved across close so the caller sees why connect failed.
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
  // Ends at the first line feed, at `limit` bytes, on end of stream or error, or when one wait
  // sees `timeoutMs` of silence; the timeout applies to each poll, not to the whole read.
  while (text.size() < limit && (text.empty() || text.back() != '\n')) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
      break;
    }
    char buffer[64];
    // Never asks for more than the bytes still allowed, so the result holds at most `limit` bytes.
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
    // MSG_NOSIGNAL makes a closed peer give an error instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd, text + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      // Only an interrupted send is retried; a zero return or any other error gives up.
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens the lock file at `path`, which must be a file of the effective user's. Another
// user's file or a link found there is no lock of this user's: it is removed and a file of
// the user's own is made in its place.
int OpenOwnLockFile(const std::string& path, std::string& error) {
  // Two attempts: the first may find a foreign file or a link and remove it; the second must then
  // create the user's own file, or the function gives up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_NOFOLLOW makes a symbolic link at the path fail with ELOOP instead of being followed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      struct stat st {};
      // A file that opened but is not a regular file of the effective user falls through to
      // removal.
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        return fd;
      }
      ::close(fd);
    } else if (errno != ELOOP) {
      error = ErrnoText(("cannot open " + path).c_str());
      return -1;
    }
    // ENOENT means the entry is already gone, which serves as well as removing it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      error = ErrnoText(("cannot remove the foreign " + path).c_str());
      return -1;
    }
  }
  error = "cannot make " + path + " a file of this user's";
  return -1;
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
  // E.g. "/opt/app/setup.run" gives "setup"; only the last dot counts, so "a.b.c" gives "a.b".
  const auto slash = path.rfind(L'/');
  name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind(L'.');
  if (dot != std::wstring::npos) {
    name.erase(dot);
  }
  return name;
}

bool UsePrivateFolder(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    return false;
  }
  std::error_code ec;
  // Errors while making parents are ignored; mkdir below decides whether the folder itself can be
  // had.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // EEXIST also covers a link or file already under that name; the checks through the opened
  // descriptor reject those.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return false;
  }
  // Checked and tightened through the opened folder, so a swap after the check changes
  // nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  // Only group and other bits are removed: 0755 becomes 0700, while 0700 or 0500 is left as it is.
  if (ok && (st.st_mode & 077) != 0) {
    ok = ::fchmod(fd, 0700) == 0;
  }
  ::close(fd);
  return ok;
}

std::string InstanceRuntimeFolder() {
  // getenv may return null, which IsOwnFolder refuses.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsOwnFolder(runtime)) {
    return runtime;
  }
  // Only root tries the fixed folder below /run; other users go straight to the cache folder.
  if (::geteuid() == 0) {
    const std::string run = std::string("/run/") + kFolderName;
    if (UsePrivateFolder(run)) {
      return run;
    }
  }
  if (std::string cache = CacheFolder(); UsePrivateFolder(cache)) {
    return cache;
  }
  return {};
}

CInstanceLock::~CInstanceLock() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

bool CInstanceLock::Acquire(const std::wstring& instanceName, std::string& error) {
  // A repeated call while the lock is held succeeds without reopening and leaves m_path as it was.
  if (m_fd >= 0) {
    return true;
  }
  std::string name = platform::WideToUtf8(instanceName);
  // A slash in the name would reach into a sub-folder, so each becomes an underscore.
  for (char& c : name) {
    if (c == '/') {
      c = '_';
    }
  }
  const std::string folder = InstanceRuntimeFolder();
  if (folder.empty()) {
    error = "no folder of the user's own holds the instance lock";
    return false;
  }
  m_path = folder + "/" + name + ".lock";
  const int fd = OpenOwnLockFile(m_path, error);
  if (fd < 0) {
    return false;
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. The lock lasts
  // while m_fd stays open and ends with the destructor's close.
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
  const std::string folder = InstanceRuntimeFolder();
  if (folder.empty()) {
    return {};
  }
  char hash[17];
  // %016llx pads to 16 hex digits, which with the terminator fill the 17-byte buffer exactly.
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(Fnv1a64(platform::WideToUtf8(title))));
  return folder + "/vexmora-setup-" + hash + ".sock";
}

bool RequestRestore(const std::wstring& title, int timeoutMs) {
  const int fd = ConnectTo(RestoreSocketPath(title));
  if (fd < 0) {
    return false;
  }
  // The answer must equal "ok\n"; ReadLine allows one byte more than its three, so any extra text
  // makes the compare fail.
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
  // A joinable thread means Start already succeeded, so a second Start is refused rather than
  // replacing it.
  if (m_thread.joinable()) {
    error = "already listening";
    return false;
  }
  const std::string path = RestoreSocketPath(title);
  sockaddr_un address;
  if (!MakeAddress(path, address)) {
    error = path.empty() ? "no folder of the user's own holds the restore socket"
                         : "socket path too long: " + path;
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
  // EADDRINUSE means a socket file already exists at the path; probing it tells a live listener
  // from a stale file.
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
  // The pipe's read end wakes Run's poll when Stop writes a byte.
  if (::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
    error = ErrnoText("pipe");
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  m_listenFd = fd;
  m_path = path;
  m_onRestore = std::move(onRestore);
  // Members are set before the thread starts, so Run reads them without locking.
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CRestoreListener::Stop() {
  if (!m_thread.joinable()) {
    return;
  }
  const char wake = 1;
  // Only an interrupted write is retried; one byte suffices because Run returns on any event on
  // the pipe.
  while (::write(m_wakeFds[1], &wake, 1) < 0 && errno == EINTR) {
  }
  // Descriptors are closed only after join, so Run never polls a closed descriptor.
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
    // The pipe is checked first, so a stop request wins even when a client is waiting.
    if (fds[1].revents != 0) {
      return;
    }
    if ((fds[0].revents & POLLIN) == 0) {
      return;  // the listening socket failed
    }
    const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // A failed accept does not end the loop.
      continue;
    }
    // A client that sends anything else, or nothing in time, is closed without onRestore or an
    // answer. Clients are served one at a time, so a silent one delays the next by up to
    // kClientReadTimeoutMs.
    if (ReadLine(client, kClientReadTimeoutMs, sizeof kRestoreRequest) == kRestoreRequest) {
      // onRestore runs before the answer is sent, so a confirmed RequestRestore means the callback
      // has already been called.
      m_onRestore();
      SendAll(client, kRestoreAnswer);
    }
    ::close(client);
  }
}
