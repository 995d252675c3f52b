// The command line of the installers the setup runs:
//   /verysilent /vexmora_down /wait_run /path=<install folder> /progress=<progress file>
// Each switch at most once, in any order; /verysilent, /path= and /progress= are required
// (there is no interactive mode). Values are taken as given; one pair of surrounding
// double quotes is removed, for callers that quote them.
#pragma once

#include <string>
#include <vector>

struct InstallerOptions {
  bool verySilent = false;
  bool fromDownloader = false;  // /vexmora_down: started by the setup
  bool waitRun = false;         // /wait_run: stay until the temporary process ends
  std::string installFolder;
  std::string progressFile;
};

// False with a message in `error` for an unknown, repeated, empty or missing switch.
bool ParseInstallerOptions(const std::vector<std::string>& args, InstallerOptions& options,
                           std::string& error);
