/*
 * Waits for a child, retrying on EINTR, and decodes its wait status into an exit code or a signal.
 */
#include "platform/ProcessEnd.h"

#include <sys/wait.h>

#include <cerrno>

namespace platform {

ProcessEnd DecodeWaitStatus(int status) {
  ProcessEnd end;
  end.known = true;
  if (WIFEXITED(status)) {
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

ProcessEnd WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      // Any other failure returns the default end, whose known is false.
      return {};
    }
  }
  return DecodeWaitStatus(status);
}

}  // namespace platform
