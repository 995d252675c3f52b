// The user a root setup works for, and the environment of that user's desktop session.
//
// When the setup runs as root on behalf of a user (sudo sets SUDO_UID, pkexec PKEXEC_UID),
// programs meant for the user (the product, the web browser) must run as that user, never
// as root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct InteractiveUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups, the primary one included
  std::string name;
  std::string home;
  std::string shell;
};

enum class UserLookup {
  kNotDelegated,  // not root, or root without SUDO_UID/PKEXEC_UID (or with uid 0): run as is
  kFound,         // `user` is filled
  kUnknown,       // root on behalf of someone who cannot be determined (bad id, no account)
};

// PKEXEC_UID wins over SUDO_UID when both are set (pkexec runs inside sudo, not the other
// way round).
UserLookup FindInteractiveUser(InteractiveUser& user);

// The environment for a program started as `user`: the session variables of the current
// environment that still hold (display, locale, desktop, PATH), the user's HOME, USER,
// LOGNAME and SHELL, and the user's runtime folder and session bus when they exist.
// Nothing else of root's environment is passed on.
std::vector<std::string> SessionEnvironment(const InteractiveUser& user);
