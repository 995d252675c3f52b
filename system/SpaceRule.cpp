#include "system/SpaceRule.h"

#include "log/Log.h"  // LOG_COLON only: the rule returns its log line, it writes none

SpaceCheck JudgeSpace(std::uint64_t installerBytes, bool freeKnown, std::uint64_t freeMB) {
  SpaceCheck check;
  const std::uint64_t sizeMB = installerBytes >> 20;
  check.requiredMB = sizeMB * 3;  // at most 3 * 2^44: no overflow
  if (!freeKnown) {
    check.verdict = SpaceVerdict::kUnknown;
    check.logLine =
        "OnClickInstall" LOG_COLON "GetFreeSize Failed, download without the space check";
  } else if (freeMB < check.requiredMB) {
    check.verdict = SpaceVerdict::kShort;
    check.logLine = "OnClickInstall" LOG_COLON "filesize:" + std::to_string(sizeMB) +
                    "MB--FreeSize:" + std::to_string(freeMB) + "MB";
  }
  return check;
}
