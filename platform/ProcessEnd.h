// How a child process ended, and the one wait for it: every runner of a child process (the
// installer, the launcher, objcopy, the installer's temporary process) reads its end here.
#pragma once

#include <sys/types.h>

namespace platform {

struct ProcessEnd {
  bool known = false;  // false when the wait failed (errno says why): nothing is known
  int code = -1;       // its exit status when it exited, else -1
  int signal = 0;      // the signal that ended it, else 0
  bool Succeeded() const { return known && code == 0; }
};

// What the wait status of an ended child says.
ProcessEnd DecodeWaitStatus(int status);

// Waits until the child `pid` has ended, again when a signal interrupts the wait. A wait that
// fails otherwise (no such child) gives an end that is not known, never a success.
ProcessEnd WaitForChild(pid_t pid);

}  // namespace platform
