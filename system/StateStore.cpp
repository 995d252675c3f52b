/*
 * Keeps state as files inside key folders. GetStateFolder picks the base folder from the
 * environment or the user, and CreateStateKey makes a key folder through platform::PrepareFolder.
 * Reads and writes first check the key with CheckTrustedFolder, after cutting trailing slashes. A
 * write goes to a synced temporary file in the key's folder, which is then renamed over the value.
 */
#include "system/StateStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FdIo.h"
#include "platform/SafeFiles.h"

namespace {

// Adds "/" only when it is missing, so "a" becomes "a/" and an empty path becomes "/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  return path;
}

std::string ValuePath(const std::string& key, std::string_view name) {
  return WithSlash(key) + std::string(name);
}

// A key as platform/SafeFiles.h takes folders: absolute, without a trailing "/".
std::string KeyFolder(std::string key) {
  // The size check keeps the root: "///" becomes "/" and "/a//" becomes "/a".
  while (key.size() > 1 && key.back() == '/') {
    key.pop_back();
  }
  return key;
}

bool TrustedKey(const std::string& key) {
  return !key.empty() && key.front() == '/' &&
         platform::CheckTrustedFolder(KeyFolder(key)) == platform::PathTrust::kTrusted;
}

}  // namespace

std::string GetStateFolder() {
  if (const char* dir = std::getenv("VEXMORA_STATE_DIR"); dir != nullptr && *dir != '\0') {
    return WithSlash(dir);
  }
  if (::geteuid() == 0) {
    return "/var/lib/";
  }
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return WithSlash(state);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return WithSlash(std::string(home) + "/.local/state");
  }
  return {};
}

StateKeyDisposition CreateStateKey(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return kStateKey_Failed;
  }
  struct stat st {};
  // The lstat runs before PrepareFolder, so the result tells whether anything was at the path
  // before this call.
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  if (platform::PrepareFolder(KeyFolder(path), 0700) != platform::PathTrust::kTrusted) {
    return kStateKey_Failed;
  }
  return existed ? kStateKey_Existed : kStateKey_Created;
}

bool ReadStateValue(const std::string& key, std::string_view name, std::string& value,
                    std::size_t limit) {
  if (!TrustedKey(key)) {
    return false;
  }
  std::string text;
  if (platform::ReadRegularFile(ValuePath(key, name), limit, text, platform::LastPart::kNoFollow) !=
      platform::ReadLimited::kOk) {
    return false;
  }
  // Everything from the first zero byte on is dropped: "ab\0cd" reads as "ab".
  if (const auto zero = text.find('\0'); zero != std::string::npos) {
    text.erase(zero);
  }
  value = std::move(text);
  return true;
}

bool WriteStateValue(const std::string& key, std::string_view name, std::string_view value) {
  if (!TrustedKey(key)) {
    return false;
  }
  const std::string target = ValuePath(key, name);
  // The temporary file sits in the target's folder, so the rename stays on one filesystem and
  // replaces the value in one step.
  std::string temp = target + ".XXXXXX";
  // mkstemp makes the file with mode 0600.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // The fsync puts the bytes on disk before the name points at them.
  const bool written = platform::WriteAll(fd, value) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // The temporary file is removed on any failure, so a failed write leaves nothing behind.
  if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}
