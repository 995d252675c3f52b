// What becomes of a downloaded installer: it is held open as a private file, its signature
// is checked, and then it is either handed on with the download's result or refused
// (deleted, let go, and the verification failure shown). No I/O: the caller holds, checks,
// deletes and posts; this decides which of those follows and what the log says.
#pragma once

#include <string>

enum class InstallerCheck {
  kVerified,      // the file is what the key's owner signed
  kSkipped,       // no key configured: nothing was checked
  kNoSignature,   // the signature could not be fetched
  kBadSignature,  // fetched, but it does not match the file and the key
};

// What the caller found, step by step; a step is taken only when the one before succeeded.
struct DownloadedInstallerFacts {
  bool downloaded = false;                          // the download ended with success
  bool held = false;                                // the file was opened as a private file
  InstallerCheck check = InstallerCheck::kSkipped;  // the signature check of the held file
  std::string reason;        // the check's reason, for every result but kVerified
  std::string failureText;   // the check's failure described, for a refusal
  std::string failureCause;  // and its cause
};

enum class InstallerStep {
  kHandOn,   // report the download's own result, with the held installer if any
  kNotHeld,  // report the download as failed: the file could not be held
  kRefuse,   // delete the file, let go of it, report the verification failure
};

struct InstallerDecision {
  InstallerStep step = InstallerStep::kHandOn;
  std::string logLine;  // empty when there is nothing to log
};

InstallerDecision JudgeDownloadedInstaller(const DownloadedInstallerFacts& facts);
