#include "system/Launch.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ProcessEnd.h"
#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"
#include "platform/WebScheme.h"
#include "system/InteractiveUser.h"

extern char** environ;

namespace {

// Everything the child needs, prepared before fork: after fork in a threaded process only
// async-signal-safe calls are allowed, so no allocation happens there.
struct LaunchPlan {
  std::string file;
  std::vector<std::string> args;
  std::optional<std::vector<std::string>> env;  // none: the setup's own environment
  const InteractiveUser* user = nullptr;
};

[[noreturn]] void WriteErrorAndExit(int fd, int error) {
  [[maybe_unused]] const ssize_t n = ::write(fd, &error, sizeof error);
  ::_exit(127);
}

// Runs in the grandchild: drop to the user, reset what a fresh program expects, exec.
[[noreturn]] void ExecChild(const LaunchPlan& plan, char* const* argv, char* const* envp,
                            const char* folder, int maxFd, int errorFd) {
  ::setsid();
  if (plan.user != nullptr) {
    const auto& user = *plan.user;
    if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
        ::setuid(user.uid) != 0) {
      WriteErrorAndExit(errorFd, errno);
    }
    if (folder == nullptr || ::chdir(folder) != 0) {
      [[maybe_unused]] const int ignored = ::chdir("/");
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    ::sigaction(sig, &dfl, nullptr);
  }
  // The setup's files stay with the setup; the error pipe closes itself on exec.
  if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < maxFd; ++fd) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  ::execve(plan.file.c_str(), argv, envp);
  WriteErrorAndExit(errorFd, errno);
}

// Starts the plan detached: a short-lived child forks the program and exits, so the
// program is adopted by init (or the session's reaper) and never becomes our zombie.
// Exec failures come back through a close-on-exec pipe.
bool StartDetached(const LaunchPlan& plan) {
  std::vector<std::string> args = plan.args;
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = plan.env.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (auto& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  char* const* envPointer = plan.env ? envp.data() : environ;
  const char* folder =
      plan.user != nullptr && !plan.user->home.empty() ? plan.user->home.c_str() : nullptr;

  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return false;
  }
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (middle == 0) {
    ::close(pipeFds[0]);
    const pid_t child = ::fork();
    if (child < 0) {
      WriteErrorAndExit(pipeFds[1], errno);
    }
    if (child == 0) {
      ExecChild(plan, argv.data(), envPointer, folder, maxFd, pipeFds[1]);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  const platform::ProcessEnd end = platform::WaitForChild(middle);
  int error = 0;
  ssize_t n;
  while ((n = ::read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(pipeFds[0]);
  return n == 0 && end.Succeeded();
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Looks `name` up in the PATH of the environment the program will get.
std::string FindOnPath(std::string_view name, const std::optional<std::vector<std::string>>& env) {
  std::string path;
  if (env) {
    for (const auto& e : *env) {
      if (e.starts_with("PATH="))
        path = e.substr(5);
    }
  } else if (const char* p = std::getenv("PATH")) {
    path = p;
  }
  if (path.empty()) {
    path = "/usr/local/bin:/usr/bin:/bin";
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + "/" + std::string(name);
      if (IsExecutableFile(candidate)) {
        return candidate;
      }
    }
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return {};
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  std::size_t rest = 0;
  if (platform::LeadingWebScheme(address, rest) == platform::WebScheme::kNone) {
    return false;
  }
  if (rest == address.size() || address[rest] == '/' || address[rest] == '?' ||
      address[rest] == '#') {
    return false;  // no host
  }
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      return false;
    }
  }
  return true;
}

bool OpenWithShell(const std::wstring& target, std::string* refusal) {
  const auto refuse = [refusal](const char* why) {
    if (refusal != nullptr) {
      *refusal = why;
    }
    return false;
  };
  const std::string text = platform::WideToUtf8(target);
  if (!IsWebAddress(text)) {
    return refuse("not an http or https address");
  }
  InteractiveUser user;
  LaunchPlan plan;
  switch (FindInteractiveUser(user)) {
    case UserLookup::kUnknown:
      return refuse("the user the setup runs for is unknown; no browser as root");
    case UserLookup::kFound:
      plan.user = &user;
      plan.env = SessionEnvironment(user);
      break;
    case UserLookup::kNotDelegated:
      if (::geteuid() == 0) {
        return refuse("no user but root is known; no browser as root");
      }
      break;
  }
  if (std::string opener = FindOnPath("xdg-open", plan.env); !opener.empty()) {
    plan.file = opener;
    plan.args = {opener, text};
  } else if (std::string gio = FindOnPath("gio", plan.env); !gio.empty()) {
    plan.file = gio;
    plan.args = {gio, "open", text};
  } else {
    return false;
  }
  return StartDetached(plan);
}

bool RunProduct(const std::wstring& path, bool elevated, std::string* refusal) {
  const std::string file = platform::WideToUtf8(path);
  if (file.empty()) {
    return false;
  }
  LaunchPlan plan;
  plan.file = file;
  plan.args = {file};
  InteractiveUser user;
  if (!elevated && FindInteractiveUser(user) == UserLookup::kFound) {
    plan.user = &user;
    plan.env = SessionEnvironment(user);
  }
  if (plan.user == nullptr && ::geteuid() == 0) {
    // Everything on the way to the file is root's after this check, so the name cannot
    // be redirected before the start below.
    const platform::PathTrust trust = platform::CheckTrustedFile(file);
    if (trust != platform::PathTrust::kTrusted) {
      if (refusal != nullptr) {
        *refusal = file + " " + platform::PathTrustText(trust);
      }
      return false;
    }
  }
  return StartDetached(plan);
}
