// vexmora-installer: the full installer vexmora-pack makes for a product, and, installed
// as "<product folder>/uninstall", its uninstaller.
//
// As an installer it carries the product's payload behind its program (see
// tools/pack/PayloadFile.h) and speaks the setup's installer protocol: started with
//   /verysilent [/vexmora_down] [/wait_run] /path=<install folder> /progress=<progress file>
// it runs a temporary copy of itself, which checks the payload's digest, installs the
// product into "<install folder>/<product folder>/" (tools/pack-installer/Installation.h)
// and rewrites the progress file from 0 to 100. Exit status 0 only when the product is
// complete; 1 for a failed installation (nothing half-written is left); 2 for bad switches.
//
// As "uninstall" (no arguments) it removes what its installation made and the launcher entry.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ExecutablePath.h"
#include "tools/installer/InstallerOptions.h"
#include "tools/installer/TemporaryProcess.h"
#include "tools/pack-installer/Installation.h"
#include "tools/pack/PayloadManifest.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTool = "vexmora-installer";

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
  return 1;
}

int RunInstallation(const InstallerOptions& options) {
  const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (self < 0) {
    return Fail("cannot read my own executable: " + std::string(std::strerror(errno)));
  }
  installer::ProgressFile progress;
  const bool progressOpen = progress.Open(options.progressFile) && progress.Write(0);
  pack::InstallTarget target;
  target.installPath = options.installFolder;
  target.applicationsDir = pack::DefaultApplicationsDir();
  target.progress = [&progress](int percent) { progress.Write(percent); };
  std::string error;
  int status = 0;
  if (!progressOpen) {
    status = Fail("cannot write the progress file " + options.progressFile);
  } else if (!pack::InstallPayload(self, target, error)) {
    status = Fail(error);
  }
  ::close(self);
  installer::RemoveTemporaryCopy();
  return status;
}

int RunUninstaller(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: uninstall\n");
    return 2;
  }
  const std::string folder = fs::path(platform::ExecutablePath()).parent_path().string();
  std::string report, error;
  if (!pack::Uninstall(folder, report, error)) {
    return Fail(error);
  }
  std::fputs(report.c_str(), stdout);
  std::printf("removed the installation in %s\n", folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (fs::path(platform::ExecutablePath()).filename() == pack::kUninstallerName) {
    return RunUninstaller(args);
  }
  InstallerOptions options;
  std::string error;
  if (!ParseInstallerOptions(args, options, error)) {
    std::fprintf(stderr,
                 "%s: %s\n"
                 "usage: %s /verysilent [/vexmora_down] [/wait_run] /path=<install folder> "
                 "/progress=<progress file>\n",
                 kTool, error.c_str(), kTool);
    return 2;
  }
  if (installer::IsTemporaryProcess()) {
    return RunInstallation(options);
  }
  return installer::StartTemporaryProcess(kTool, args, options);
}
