#include "system/SilentInstaller.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/ProcessEnd.h"
#include "platform/TextConvert.h"

extern char** environ;

namespace {

// The installer's argv in UTF-8: its name, then the five switches.
std::vector<std::string> InstallerArgs(const std::string& file, const std::wstring& installFolder,
                                       const std::wstring& progressFile);

// Null-terminated pointers into `args`, which must outlive them.
std::vector<char*> Pointers(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::vector<std::wstring> SilentInstallerArguments(const std::wstring& installFolder,
                                                   const std::wstring& progressFile) {
  return {L"/verysilent", L"/vexmora_down", L"/wait_run", L"/path=" + installFolder,
          L"/progress=" + progressFile};
}

namespace {

std::vector<std::string> InstallerArgs(const std::string& file, const std::wstring& installFolder,
                                       const std::wstring& progressFile) {
  std::vector<std::string> args{file};
  for (const auto& arg : SilentInstallerArguments(installFolder, progressFile)) {
    args.push_back(platform::WideToUtf8(arg));
  }
  return args;
}

}  // namespace

std::wstring SilentInstallerCommandLine(const std::wstring& installFolder,
                                        const std::wstring& progressFile) {
  return L" /verysilent /vexmora_down /wait_run /path=\"" + installFolder + L"\" /progress=\"" +
         progressFile + L"\"";
}

bool RunSilentInstaller(const std::wstring& exe, const std::wstring& installFolder,
                        const std::wstring& progressFile, InstallerExit* exit) {
  const std::shared_ptr<HeldInstaller> held = HeldInstaller::Open(exe);
  return held != nullptr && RunSilentInstaller(*held, installFolder, progressFile, exit);
}

std::shared_ptr<HeldInstaller> HeldInstaller::Open(const std::wstring& exe) {
  const std::string file = platform::WideToUtf8(exe);
  if (file.empty()) {
    return nullptr;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1 || ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<HeldInstaller>(new HeldInstaller(fd, exe));
}

HeldInstaller::~HeldInstaller() {
  ::close(m_fd);
}

bool RunSilentInstaller(const HeldInstaller& installer, const std::wstring& installFolder,
                        const std::wstring& progressFile, InstallerExit* exit) {
  std::vector<std::string> args =
      InstallerArgs(platform::WideToUtf8(installer.Path()), installFolder, progressFile);
  std::vector<char*> argv = Pointers(args);

  // Exec failures come back through a close-on-exec pipe.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return false;
  }
  const int fd = installer.Fd();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here: the setup has other threads.
    sigset_t none;
    sigemptyset(&none);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      ::sigaction(sig, &dfl, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The setup's own files stay with the setup. The installer's descriptor stays open
    // across the exec: an installer that is a "#!" script is read by its interpreter
    // through /dev/fd/N, and a program merely inherits one read-only descriptor of itself.
    ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    ::fcntl(fd, F_SETFD, 0);
    ::execveat(fd, "", argv.data(), environ, AT_EMPTY_PATH);
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  int error = 0;
  ssize_t n;
  while ((n = ::read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(pipeFds[0]);
  // An end that cannot be learned counts as neither a success nor a signal.
  const platform::ProcessEnd end = platform::WaitForChild(pid);
  if (n != 0) {
    return false;
  }
  if (exit != nullptr) {
    exit->code = end.code;
    exit->signal = end.signal;
  }
  return true;
}
