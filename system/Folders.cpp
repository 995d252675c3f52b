/*
 * Builds the install root and the setup's work folder from the environment, the effective user and
 * the executable's own name; each folder returned ends in a slash.
 */
#include "system/Folders.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/ExecutablePath.h"
#include "platform/TextConvert.h"

namespace {

std::wstring WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  return platform::Utf8ToWide(path);
}

}  // namespace

std::wstring GetProgramsFolder() {
  if (const char* dir = std::getenv("VEXMORA_PROGRAMS_DIR"); dir != nullptr && *dir != '\0') {
    return WithSlash(dir);
  }
  if (::geteuid() == 0) {
    return L"/opt/";
  }
  // XDG_DATA_HOME and HOME count only when absolute; a relative value falls through to the next
  // choice.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return WithSlash(data);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return WithSlash(std::string(home) + "/.local/share");
  }
  return L"/";
}

std::wstring GetFileNameFromPath(const std::wstring& path) {
  const auto slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring GetWorkDirectory() {
  std::wstring base = GetFileNameFromPath(platform::Utf8ToWide(platform::ExecutablePath()));
  // Example: "setup.x86.bin" becomes "setup.x86", and a name without a dot stays whole.
  const auto dot = base.rfind(L'.');
  if (dot != std::wstring::npos) {
    base.erase(dot);
  }
  return GetProgramsFolder() + L"vexmora_down/" + base + L"/";
}
