#include "system/SystemInfo.h"

#include <sys/utsname.h>

#include <string_view>

bool IsOS64Bit() {
  struct utsname name {};
  if (::uname(&name) != 0) {
    return false;
  }
  const std::string_view machine(name.machine);
  return machine == "x86_64" || machine == "amd64" || machine == "ia64";
}
