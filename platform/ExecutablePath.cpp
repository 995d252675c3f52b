/*
 * Reads the /proc/self/exe link into a string of exactly the bytes readlink returned, or empty
 * when it fails.
 */
#include "platform/ExecutablePath.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    return {};
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace platform
