/*
 * Turns what a caller found about a downloaded installer into one step and one log line, checking
 * download, hold and signature in that order.
 */
#include "system/DownloadedInstaller.h"

InstallerDecision JudgeDownloadedInstaller(const DownloadedInstallerFacts& facts) {
  if (!facts.downloaded) {
    // A failed download gets the default decision of handing on with an empty log line, so the
    // download's own failure is reported as it was.
    return {};
  }
  if (!facts.held) {
    return {InstallerStep::kNotHeld, "installer refused: it cannot be held open as a private file"};
  }
  switch (facts.check) {
    case InstallerCheck::kVerified:
      return {InstallerStep::kHandOn, "installer signature verified"};
    case InstallerCheck::kSkipped:
      return {InstallerStep::kHandOn, "installer signature check skipped: " + facts.reason};
    case InstallerCheck::kNoSignature:
    case InstallerCheck::kBadSignature:
      break;
  }
  return {InstallerStep::kRefuse, "installer refused: " + facts.reason + "; " + facts.failureText +
                                      " (" + facts.failureCause + ")"};
}
