// Whether the install drive has room for the download: the free space must be at least three
// times the installer's size, both in whole MB. No I/O: the caller asks for the size and the
// free space.
#pragma once

#include <cstdint>
#include <string>

enum class SpaceVerdict {
  kEnough,   // room enough (also when the size is unknown, 0)
  kUnknown,  // the free space could not be read: the download goes on unchecked
  kShort,    // less free space than required: the download does not start
};

struct SpaceCheck {
  SpaceVerdict verdict = SpaceVerdict::kEnough;
  std::uint64_t requiredMB = 0;  // three times the installer's size in whole MB
  std::string logLine;           // for kUnknown and kShort; empty for kEnough
};

// `installerBytes` is the installer's size (0 when unknown); `freeMB` counts only when
// `freeKnown`.
SpaceCheck JudgeSpace(std::uint64_t installerBytes, bool freeKnown, std::uint64_t freeMB);
