// Finding processes by image name or executable, and ending them.
//
// The image name of a process is the file name of its executable ("Voxalune.exe"). Names
// longer than the kernel's 15-character command name are found too.
#pragma once

#include <cstdint>
#include <string>

// Walks the processes in ascending id order; the first whose image name equals `name`
// exactly (case-sensitive) wins: its id goes to `pid` and the result is true. No match
// leaves `pid` alone and gives false. Zombies and kernel threads never match.
//
// The name comes from the executable link in /proc. Where that link may not be read
// (another user's process), the command name and the file name of argv[0] stand in.
bool FindProcessByName(const std::wstring& name, std::uint32_t& pid);

// FindProcessByName among the descendants of this process only (its children, their
// children, ...): a process of that name that another program or another user started is
// never found.
bool FindDescendantByName(const std::wstring& name, std::uint32_t& pid);

// The first process, in ascending id order, whose executable is the file `exePath`
// (absolute; links in its folders are resolved as the kernel resolves them, and a file
// removed since it started still counts). Its id goes to `pid`, its owner's user id to
// `owner`. Processes whose executable link is closed to us (another user's, unless we are
// root) never match: a program merely named like the file is never taken for it.
bool FindProcessByExecutable(const std::string& exePath, std::uint32_t& pid, std::uint32_t& owner);

// Sends SIGKILL to the process. False when it does not exist, may not be signalled, or
// `pid` is not a single process id (0 and ids above INT_MAX would address groups). Does
// not wait for the process to end: callers that need it gone must look again.
bool KillProcess(std::uint32_t pid);
