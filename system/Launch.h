// Starting programs for the user: the installed product and the desktop's opener for web
// addresses. Both are started detached (in a session of their own, never waited for) and
// without a shell, so no text handed in can change what runs.
#pragma once

#include <string>

// Opens `target` (a web address or a file) with the desktop's opener: xdg-open, else
// `gio open`, found on PATH. When the setup runs as root for a user (see InteractiveUser.h)
// the opener runs as that user; when that user cannot be determined nothing is opened,
// since a browser must never run as root for someone else. True when the opener was
// started.
bool OpenWithShell(const std::wstring& target);

// Starts the product executable at `path`.
//  - elevated: with the setup's own rights and environment;
//  - not elevated: as the interactive user with that user's session environment, in the
//    user's home folder; when the setup is not working for another user, or that user
//    cannot be determined, it is a plain start as with `elevated`.
// Nothing is waited for. True when the program was started (the result is informational).
bool RunProduct(const std::wstring& path, bool elevated);
