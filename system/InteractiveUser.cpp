/*
 * Works out which account a root setup acts for and builds that account's environment.
 * FindInteractiveUser reads PKEXEC_UID or SUDO_UID and fills InteractiveUser from the password and
 * group databases. SessionEnvironment then keeps only the session variables and adds the account's
 * identity, X authority file, runtime folder and bus.
 */
#include "system/InteractiveUser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace {

// Variables of the current environment that describe the desktop session rather than the
// account, and so stay valid for the user.
constexpr std::string_view kSessionVariables[] = {
    "PATH",
    "LANG",
    "LANGUAGE",
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XAUTHORITY",
    "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP",
    "XDG_SESSION_DESKTOP",
    "DESKTOP_SESSION",
    "XDG_DATA_DIRS",
    "XDG_CONFIG_DIRS",
    "TERM",
    "COLORTERM",
};

// Only plain decimal digits pass: no sign and no blank; the bound is checked after each digit.
bool ParseUid(const char* text, uid_t& uid) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  unsigned long long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned long long>(*c - '0');
    if (value > UINT_MAX - 1) {  // (uid_t)-1 is "no user"
      return false;
    }
  }
  uid = static_cast<uid_t>(value);
  return true;
}

bool IsSessionVariable(std::string_view name) {
  // Each locale variable, such as LC_ALL or LC_CTYPE, passes by its prefix.
  if (name.starts_with("LC_")) {
    return true;
  }
  for (const auto v : kSessionVariables) {
    if (v == name) {
      return true;
    }
  }
  return false;
}

bool IsSocket(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool IsOwnedFolder(const std::string& path, uid_t uid) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

}  // namespace

UserLookup FindInteractiveUser(InteractiveUser& user) {
  if (::geteuid() != 0) {
    return UserLookup::kNotDelegated;
  }
  const char* text = std::getenv("PKEXEC_UID");
  if (text == nullptr || *text == '\0') {
    text = std::getenv("SUDO_UID");
  }
  if (text == nullptr || *text == '\0') {
    return UserLookup::kNotDelegated;
  }
  uid_t uid = 0;
  if (!ParseUid(text, uid)) {
    return UserLookup::kUnknown;
  }
  if (uid == 0) {
    return UserLookup::kNotDelegated;
  }
  // When sysconf gives no positive size, 16384 bytes are tried instead.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  // On ERANGE the buffer doubles while it is below 1 MiB; any other error, or no entry at all,
  // leaves `found` null.
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) {
    return UserLookup::kUnknown;
  }
  user.uid = uid;
  user.gid = entry.pw_gid;
  user.name = entry.pw_name;
  user.home = entry.pw_dir != nullptr ? entry.pw_dir : "";
  user.shell = entry.pw_shell != nullptr && *entry.pw_shell != '\0' ? entry.pw_shell : "/bin/sh";
  int count = 32;
  user.groups.assign(static_cast<std::size_t>(count), 0);
  // A negative result means the array was too small, and `count` then holds the number needed, so
  // the array is resized to it and the call is tried again.
  while (::getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) < 0) {
    if (count <= static_cast<int>(user.groups.size()) || count > 65536) {
      count = 0;  // the group database cannot say; the primary group alone remains
      break;
    }
    user.groups.assign(static_cast<std::size_t>(count), 0);
  }
  user.groups.resize(static_cast<std::size_t>(count));
  if (user.groups.empty()) {
    user.groups.push_back(user.gid);
  }
  return UserLookup::kFound;
}

std::vector<std::string> SessionEnvironment(const InteractiveUser& user) {
  std::vector<std::string> env;
  bool hasXauthority = false;
  // HOME, USER, LOGNAME and SHELL are not session variables, so root's values are never copied;
  // the user's are appended below.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos || !IsSessionVariable(entry.substr(0, eq))) {
      continue;
    }
    hasXauthority = hasXauthority || entry.substr(0, eq) == "XAUTHORITY";
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + user.home);
  env.push_back("USER=" + user.name);
  env.push_back("LOGNAME=" + user.name);
  env.push_back("SHELL=" + user.shell);
  // A passed-on XAUTHORITY wins; the user's ~/.Xauthority is added only when none was passed and
  // the file exists.
  if (!hasXauthority && !user.home.empty() &&
      ::access((user.home + "/.Xauthority").c_str(), F_OK) == 0) {
    env.push_back("XAUTHORITY=" + user.home + "/.Xauthority");
  }
  const std::string runtime = "/run/user/" + std::to_string(user.uid);
  // The runtime folder is used only when it is a directory owned by the user, and the bus only
  // when its socket exists.
  if (IsOwnedFolder(runtime, user.uid)) {
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    if (IsSocket(runtime + "/bus")) {
      env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
    }
  }
  return env;
}
