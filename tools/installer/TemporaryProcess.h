// The installer protocol's process steps, shared by the installers the setup runs.
//
// The setup starts an installer with the silent switches; the installer copies its own
// executable into a fresh temporary folder as "vexmora-download.tmp" (the name the setup
// ends when it cleans up), runs that copy with the same switches and, with /wait_run, waits
// for it and passes on its exit status. The copy does the installation and rewrites the
// progress file from 0 to 100 as it goes.
#pragma once

#include <string>
#include <vector>

#include "tools/installer/InstallerOptions.h"

namespace installer {

inline constexpr const char* kTempProcessName = "vexmora-download.tmp";

// True in the temporary copy (the started installer marks its child's environment).
bool IsTemporaryProcess();

// The started installer's part: copies itself, starts the copy and, with /wait_run, waits.
// `tool` prefixes messages on stderr. Returns the exit status for main().
int StartTemporaryProcess(const char* tool, const std::vector<std::string>& args,
                          const InstallerOptions& options);

// The temporary copy removes itself and its folder (the folder only when empty).
void RemoveTemporaryCopy();

// The progress file: the number is written at its start, over what was there, and the file
// is cut after it, so a reader always finds the current value first.
class ProgressFile {
 public:
  ProgressFile() = default;
  ~ProgressFile();
  ProgressFile(const ProgressFile&) = delete;
  ProgressFile& operator=(const ProgressFile&) = delete;

  bool Open(const std::string& path);
  bool Write(int percent);

 private:
  int m_fd = -1;
};

}  // namespace installer
