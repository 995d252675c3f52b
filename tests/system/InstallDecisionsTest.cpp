// The decisions of the install flow that do no I/O: the space rule and what becomes of a
// downloaded installer.
#include <gtest/gtest.h>

#include <cstdint>

#include "system/DownloadedInstaller.h"
#include "system/SpaceRule.h"

namespace {

// One megabyte in bytes; sizes convert to whole MB by dropping the low 20 bits.
constexpr std::uint64_t kMB = 1 << 20;

// Every case fits requiredMB = (bytes >> 20) * 3: 100 MiB plus 1 MiB minus one byte cuts to 100
// and needs 300, and UINT64_MAX gives 17592186044415 MB, whose triple still fits in 64 bits. The
// verdict is short only when freeMB is under the requirement, unknown free space still reports the
// requirement, and the short log gives the cut size, not the requirement.
TEST(JudgeSpace, NeedsThreeTimesTheSizeInWholeMB) {
  const struct {
    const char* name;
    std::uint64_t bytes;
    bool known;
    std::uint64_t freeMB;
    SpaceVerdict verdict;
    std::uint64_t requiredMB;
    const char* log;
  } cases[] = {
      {"exactly three times", 100 * kMB, true, 300, SpaceVerdict::kEnough, 300, ""},
      {"one MB short", 100 * kMB, true, 299, SpaceVerdict::kShort, 300,
       "OnClickInstall\xEF\xBC\x9A"
       "filesize:100MB--FreeSize:299MB"},
      {"the size is cut to whole MB", 100 * kMB + kMB - 1, true, 300, SpaceVerdict::kEnough, 300,
       ""},
      {"under one MB needs nothing", kMB - 1, true, 0, SpaceVerdict::kEnough, 0, ""},
      {"unknown size", 0, true, 0, SpaceVerdict::kEnough, 0, ""},
      {"free space unknown", 100 * kMB, false, 0, SpaceVerdict::kUnknown, 300,
       "OnClickInstall\xEF\xBC\x9A"
       "GetFreeSize Failed, download without the space check"},
      {"the largest size", UINT64_MAX, true, UINT64_MAX, SpaceVerdict::kEnough,
       (UINT64_MAX >> 20) * 3, ""},
      {"the largest size, short", UINT64_MAX, true, 1, SpaceVerdict::kShort, (UINT64_MAX >> 20) * 3,
       "OnClickInstall\xEF\xBC\x9A"
       "filesize:17592186044415MB--FreeSize:1MB"},
  };
  for (const auto& c : cases) {
    // Names the case in any failure from this loop.
    SCOPED_TRACE(c.name);
    const SpaceCheck check = JudgeSpace(c.bytes, c.known, c.freeMB);
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.requiredMB, c.requiredMB);
    // An enough verdict logs nothing.
    EXPECT_EQ(check.logLine, c.log);
  }
}

// A failed download hands on its own result whatever the check says. A downloaded file must be
// held before its check counts; verified and skipped pass on, and a missing or bad signature
// refuses with reason, failure text and cause.
TEST(JudgeDownloadedInstaller, HandsOnOnlyAHeldAndAcceptedFile) {
  // Fixed texts in every field let each expected log line show which fields it uses.
  const auto facts = [](bool downloaded, bool held, InstallerCheck check) {
    DownloadedInstallerFacts f;
    f.downloaded = downloaded;
    f.held = held;
    f.check = check;
    f.reason = "the reason";
    f.failureText = "the failure";
    f.failureCause = "the cause";
    return f;
  };
  const struct {
    const char* name;
    DownloadedInstallerFacts facts;
    InstallerStep step;
    const char* log;
  } cases[] = {
      {"download failed: its own result", facts(false, false, InstallerCheck::kBadSignature),
       InstallerStep::kHandOn, ""},
      {"not held", facts(true, false, InstallerCheck::kVerified), InstallerStep::kNotHeld,
       "installer refused: it cannot be held open as a private file"},
      {"verified", facts(true, true, InstallerCheck::kVerified), InstallerStep::kHandOn,
       "installer signature verified"},
      {"no key", facts(true, true, InstallerCheck::kSkipped), InstallerStep::kHandOn,
       "installer signature check skipped: the reason"},
      {"no signature", facts(true, true, InstallerCheck::kNoSignature), InstallerStep::kRefuse,
       "installer refused: the reason; the failure (the cause)"},
      {"bad signature", facts(true, true, InstallerCheck::kBadSignature), InstallerStep::kRefuse,
       "installer refused: the reason; the failure (the cause)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallerDecision decision = JudgeDownloadedInstaller(c.facts);
    EXPECT_EQ(decision.step, c.step);
    EXPECT_EQ(decision.logLine, c.log);
  }
}

}  // namespace
