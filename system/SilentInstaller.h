// Running the downloaded product installer silently.
//
// The installer is an outside program. It is started without a shell, with the switches
//   /verysilent /vexmora_down /wait_run /path=<install folder> /progress=<progress file>
// as separate arguments (values unquoted, exactly as given), writes its progress in percent
// at the start of the progress file, and runs a temporary process named
// kSilentInstallTempProcess that the setup ends when it cleans up.
#pragma once

#include <string>
#include <vector>

#include "system/InstallOutcome.h"

// The image name of the installer's temporary process.
inline constexpr wchar_t kSilentInstallTempProcess[] = L"vexmora-download.tmp";

// The five switches, one argument each, in order.
std::vector<std::wstring> SilentInstallerArguments(const std::wstring& installFolder,
                                                   const std::wstring& progressFile);

// The same switches as one line, for the log: it begins with a blank, and the two values
// stand in double quotes, unescaped:
//   ` /verysilent /vexmora_down /wait_run /path="<folder>" /progress="<file>"`
std::wstring SilentInstallerCommandLine(const std::wstring& installFolder,
                                        const std::wstring& progressFile);

// Gives `exe` its execute bits, starts it with SilentInstallerArguments and waits for it
// to end. Returns false at once, without waiting, when the process cannot be started
// (missing file, not executable, no rights); true once the started installer has ended,
// with how it ended in `*exit` when `exit` is given (JudgeInstallation decides what that
// means). The installer gets the setup's environment and current folder, a default signal
// set-up, and none of the setup's open files beyond stdin/stdout/stderr. Blocks the calling
// thread; safe to call from any thread.
bool RunSilentInstaller(const std::wstring& exe, const std::wstring& installFolder,
                        const std::wstring& progressFile, InstallerExit* exit = nullptr);
