// Starting programs for the user: the installed product and the desktop's opener for web
// addresses. Both are started detached (in a session of their own, never waited for) and
// without a shell, so no text handed in can change what runs.
#pragma once

#include <string>
#include <string_view>

// Opens the web address `target` with the desktop's opener: xdg-open, else `gio open`,
// found on PATH. Only absolute http and https addresses without control characters are
// opened (never a file, never anything an opener could read as an option). The opener
// never runs as root: when the setup runs as root for a user (see InteractiveUser.h) it
// runs as that user, and when no such user is known nothing is opened. True when the
// opener was started; otherwise `refusal` (when given) says why, if it was refused.
bool OpenWithShell(const std::wstring& target, std::string* refusal = nullptr);

// True for "http://host..." and "https://host..." (scheme in any case) with a host and no
// control character anywhere (a blank is harmless: the address is one argument).
bool IsWebAddress(std::string_view address);

// Starts the product executable at `path`.
//  - elevated: with the setup's own rights and environment;
//  - not elevated: as the interactive user with that user's session environment, in the
//    user's home folder; when the setup is not working for another user, or that user
//    cannot be determined, it is a plain start as with `elevated`.
// A product that would run as root is started only when nobody but root can change it: the
// file and every folder above it must be trusted (platform/SafeFiles.h); otherwise nothing
// starts and `refusal` (when given) says why.
// Nothing is waited for. True when the program was started (the result is informational).
bool RunProduct(const std::wstring& path, bool elevated, std::string* refusal = nullptr);
