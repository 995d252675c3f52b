// Whether a silent installation completed, judged from what is known once the installer's
// process has ended. No I/O: the caller gathers the facts.
#pragma once

#include <string>

// How a started installer process ended.
struct InstallerExit {
  int code = -1;   // its exit status when it exited, else -1
  int signal = 0;  // the signal that ended it, else 0
};

enum class InstallOutcome {
  kCompleted,   // exited with status 0, and the product executable is there
  kNotStarted,  // the installer process could not be created
  kIncomplete,  // it ended with another status, by a signal, or left no product executable
};

struct InstallFacts {
  bool started = false;
  InstallerExit exit;
  bool productExists = false;
  std::string productPath;  // for the reason text
};

// The outcome, and in `reason` a line for the log that says why it is not kCompleted
// (the exit status, the signal or the missing file).
InstallOutcome JudgeInstallation(const InstallFacts& facts, std::string& reason);
