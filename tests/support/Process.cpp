/*
 * Starts child processes for tests in three ways: detached with its standard streams on /dev/null,
 * run to completion with stdout and stderr captured through one pipe, or forked to run a callback
 * under another user id and hand back its string through a pipe. Each builds the NUL-terminated
 * char* arrays that the spawn calls need over local string copies, which stay alive until the call
 * returns.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace testing_support {

pid_t SpawnQuietly(const std::vector<std::string>& argv) {
  // posix_spawn takes non-const char*, so the arguments are copied into strings whose buffers the
  // array can point into.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& a : args) {
    pointers.push_back(a.data());
  }
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp, is called, so pointers[0] is taken as a path and is not
  // searched for in PATH.
  const int rc = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env) {
  ProcessResult result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    return result;
  }
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // An inherited variable whose name is a key in env is left out, so the value from env replaces
    // it instead of appearing twice; an entry without '=' is compared by its whole text.
    if (!env.contains(entry.substr(0, entry.find('=')))) {
      envStrings.push_back(entry);
    }
  }
  for (const auto& [key, value] : env) {
    envStrings.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& s : envStrings)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args)
    argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams are joined to the same write end, so their text interleaves; the read end
  // is closed in the child.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    result.out = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }
  char buffer[4096];
  // End of file arrives only after every holder of the write end has closed it, which is why the
  // parent closed its own copy before reading.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal reports -1, the same as one that never ran.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::optional<std::string> RunInChildAs(uid_t uid, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // Groups are changed before the user id, because once setresuid drops root the process may no
    // longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(1);
    }
    const std::string answer = work();
    const bool sent =
        ::write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[256];
  // When fork failed, child > 0 skips the read, and the check below then returns nullopt.
  for (ssize_t n; child > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return answer;
}

}  // namespace testing_support
