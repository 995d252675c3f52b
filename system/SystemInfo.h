// Facts about the operating system.
#pragma once

#include <string>
#include <string_view>

// True only on x86-64 and IA-64 machines (what the 64-bit installer runs on).
bool IsOS64Bit();

// The distribution's pretty name ("Debian GNU/Linux 12 (bookworm)") from /etc/os-release,
// or /usr/lib/os-release when the first is missing. Empty when neither can be read or
// names the system.
std::wstring GetOSProductName();

// The name an os-release text gives the system: PRETTY_NAME, else NAME; empty when it has
// neither. Values may be quoted the way a shell quotes them.
std::wstring OsReleaseProductName(std::string_view text);
