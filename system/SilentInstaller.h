// Running the downloaded product installer silently.
//
// The installer is an outside program. It is started without a shell, with the switches
//   /verysilent /vexmora_down /wait_run /path=<install folder> /progress=<progress file>
// as separate arguments (values unquoted, exactly as given), writes its progress in percent
// at the start of the progress file, and runs a temporary process named
// kSilentInstallTempProcess that the setup ends when it cleans up.
#pragma once

#include <memory>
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

// Holds `exe` (HeldInstaller::Open) and runs the held file: the same runner as the
// setup's, from a name. Starts it with SilentInstallerArguments and waits for it to end.
// Returns false at once, without waiting, when the file is refused (missing, not a regular
// file of the setup's user with one name, a symbolic link) or cannot be started (no program
// for this system); true once the started installer has ended, with how it ended in `*exit`
// when `exit` is given (JudgeInstallation decides what that means). The installer gets the
// setup's environment and current folder, a default signal set-up, and none of the setup's
// open files beyond stdin/stdout/stderr and its own read-only descriptor. Blocks the calling
// thread; safe to call from any thread.
bool RunSilentInstaller(const std::wstring& exe, const std::wstring& installFolder,
                        const std::wstring& progressFile, InstallerExit* exit = nullptr);

// The downloaded installer held open from its check to its start, so that the bytes that
// run are the bytes that were checked, whatever happens to the name meanwhile.
class HeldInstaller {
 public:
  // Opens `exe` without following a symbolic link in its last part. The file must be a
  // regular file of the setup's user with one name; it gets mode 0700, so nobody else can
  // change it. Null when refused.
  static std::shared_ptr<HeldInstaller> Open(const std::wstring& exe);
  ~HeldInstaller();
  HeldInstaller(const HeldInstaller&) = delete;
  HeldInstaller& operator=(const HeldInstaller&) = delete;

  int Fd() const { return m_fd; }
  const std::wstring& Path() const { return m_path; }

 private:
  HeldInstaller(int fd, std::wstring path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd;
  std::wstring m_path;
};

// RunSilentInstaller for the held file: the process runs the open file itself (execveat on
// the descriptor; its name is only argv[0]), so a file swapped in under the name is never
// started. A "#!" script is read by its interpreter through the inherited descriptor
// (/dev/fd/N). Returns and fills `*exit` as the form above.
bool RunSilentInstaller(const HeldInstaller& installer, const std::wstring& installFolder,
                        const std::wstring& progressFile, InstallerExit* exit = nullptr);
