/*
 * Starts Xvfb in a child, learns its display number from a pipe the server writes into, and stores
 * it as ":N"; the destructor terminates and reaps the child.
 */
#include "tests/support/Xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

Xvfb::Xvfb(const std::string& screen) {
  int fds[2];
  // Both pipe ends close on exec; the child's dup copy lacks that flag, so it alone reaches Xvfb.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  m_pid = ::fork();
  if (m_pid == 0) {
    // The write end must survive the exec: Xvfb writes the display number into it.
    const int fd = ::dup(fds[1]);
    const std::string fdText = std::to_string(fd);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  // Stops at a newline or at the end of the pipe, so "99\n" gives ":99"; a failed fork skips the
  // read entirely.
  while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!number.empty()) {
    m_display = ":" + number;
  }
}

Xvfb::~Xvfb() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
}

}  // namespace testing_support
