#include "system/DiskSpace.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/TextConvert.h"

bool GetDiskFreeMB(const std::wstring& path, std::uint64_t& freeMB) {
  if (path.empty()) {
    return false;
  }
  struct statvfs info {};
  if (::statvfs(platform::WideToUtf8(path).c_str(), &info) != 0) {
    return false;
  }
  // The product of the two 64-bit counts can pass 2^64 on huge volumes.
  __extension__ using Wide = unsigned __int128;
  // The blocks reserved for root are free, but only root may fill them.
  const auto blocks = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
  const Wide bytes = static_cast<Wide>(blocks) * static_cast<Wide>(info.f_frsize);
  freeMB = static_cast<std::uint64_t>(bytes >> 20);
  return true;
}
