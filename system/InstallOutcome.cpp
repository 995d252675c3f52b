/*
 * Checks start, signal, exit status and product file in that order, and reports only the first
 * failure found.
 */
#include "system/InstallOutcome.h"

InstallOutcome JudgeInstallation(const InstallFacts& facts, std::string& reason) {
  reason.clear();
  if (!facts.started) {
    reason = "the installer could not be started";
    return InstallOutcome::kNotStarted;
  }
  // The signal comes first, since the exit code stays -1 when a signal ended the process.
  if (facts.exit.signal != 0) {
    reason = "the installer was ended by signal " + std::to_string(facts.exit.signal);
    return InstallOutcome::kIncomplete;
  }
  if (facts.exit.code != 0) {
    reason = "the installer exited with status " + std::to_string(facts.exit.code);
    return InstallOutcome::kIncomplete;
  }
  if (!facts.productExists) {
    reason = "the product executable is missing: " + facts.productPath;
    return InstallOutcome::kIncomplete;
  }
  return InstallOutcome::kCompleted;
}
