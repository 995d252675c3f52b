/*
 * Reads at most ten bytes of the installer's progress file, parses them the way atoi does but with
 * saturation, and places the result on the part of the bar above the download ratio.
 */
#include "system/InstallProgress.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/FdIo.h"
#include "platform/TextConvert.h"

namespace {

int SaturateToInt(std::int64_t value) {
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int ParseInstallProgress(std::string_view bytes) {
  // Cutting to ten bytes first bounds the run of digits, so `value` stays below 10^10 and the
  // 64-bit arithmetic cannot overflow.
  bytes = bytes.substr(0, std::min(bytes.size(), kProgressFileReadBytes));
  std::size_t i = 0;
  while (i < bytes.size() && IsCSpace(bytes[i])) {
    ++i;
  }
  bool negative = false;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) {
    negative = bytes[i] == '-';
    ++i;
  }
  // Ten bytes hold at most ten digits, which fit in 64 bits.
  std::int64_t value = 0;
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    value = value * 10 + (bytes[i] - '0');
  }
  // Example: "9999999999" is read whole and saturates to INT_MAX; "42%" gives 42.
  return SaturateToInt(negative ? -value : value);
}

bool ReadInstallProgressFile(const std::wstring& path, int& progress) {
  // O_NONBLOCK keeps a FIFO at the path from stalling the caller that polls.
  const int fd = ::open(platform::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  char buffer[kProgressFileReadBytes];
  std::size_t got = 0;
  const bool read = platform::ReadUpTo(fd, buffer, sizeof buffer, got);
  ::close(fd);
  if (!read) {  // a folder, or an I/O error: nothing was read
    return false;
  }
  progress = ParseInstallProgress(std::string_view(buffer, got));
  return true;
}

int InstallBarValue(int downloadRatio, int progress) {
  const int ratio = std::clamp(downloadRatio, 0, 100);
  // Example: ratio 40 and progress 50 give 40 + 60 * 50 / 100 = 70.
  return ratio + (100 - ratio) * std::clamp(progress, 0, 100) / 100;
}
