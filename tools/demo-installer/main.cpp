// vexmora-demo-installer: a stand-in for the product's full installer.
//
// Started by the setup with the five silent switches, it behaves the way the real installer
// does: it copies itself into a temporary folder as "vexmora-download.tmp", runs that copy
// (the temporary process the setup ends when it cleans up) and, with /wait_run, waits for
// it. The copy installs the demo product into "<path>/Vexmora Voxalune/" and rewrites the
// progress file from 0 to 100 while it works.
//
// VEXMORA_DEMO_INSTALL_MS sets how long the installation takes (default 4000 ms), so tests
// can make it quick or slow. Bad switches: a message on stderr and exit status 2; a failed
// installation: exit status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ResourceBundle.h"
#include "tools/installer/InstallerOptions.h"
#include "tools/installer/TemporaryProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProductFolder = "Vexmora Voxalune";
constexpr const char* kProductExe = "Voxalune.exe";
constexpr std::uint32_t kProductResourceId = 1;

int Fail(const std::string& message) {
  std::fprintf(stderr, "vexmora-demo-installer: %s\n", message.c_str());
  return 1;
}

int InstallMilliseconds() {
  const char* text = std::getenv("VEXMORA_DEMO_INSTALL_MS");
  if (text == nullptr || *text == '\0') {
    return 4000;
  }
  const long value = std::strtol(text, nullptr, 10);
  return value < 0 ? 0 : value > 600000 ? 600000 : static_cast<int>(value);
}

bool InstallProduct(const fs::path& folder, std::string& error) {
  const auto product = platform::LoadOwnResource(platform::kResTypeData, kProductResourceId);
  if (product.empty()) {
    error = "this installer carries no product";
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  const fs::path target = folder / kProductExe;
  const fs::path partial = folder / (std::string(kProductExe) + ".part");
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) {
    error = "cannot write " + partial.string() + ": " + std::strerror(errno);
    return false;
  }
  const bool written =
      ::write(fd, product.data(), product.size()) == static_cast<ssize_t>(product.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::chmod(partial.c_str(), 0755) != 0) {
    error = "cannot write " + partial.string();
    fs::remove(partial, ec);
    return false;
  }
  // A running product keeps its old image; the rename puts the new one in place.
  fs::rename(partial, target, ec);
  if (ec) {
    error = "cannot replace " + target.string() + ": " + ec.message();
    fs::remove(partial, ec);
    return false;
  }
  return true;
}

// The temporary process: does the installation.
int RunInstallation(const InstallerOptions& options) {
  installer::ProgressFile progress;
  if (!progress.Open(options.progressFile)) {
    return Fail("cannot write the progress file " + options.progressFile + ": " +
                std::strerror(errno));
  }
  constexpr int kSteps = 20;
  const auto pause = std::chrono::milliseconds(InstallMilliseconds() / kSteps);
  int status = 0;
  for (int step = 0; step <= kSteps && status == 0; ++step) {
    if (!progress.Write(step * 100 / kSteps)) {
      status = Fail("cannot write the progress file " + options.progressFile);
      break;
    }
    if (step == kSteps / 2) {
      std::string error;
      if (!InstallProduct(fs::path(options.installFolder) / kProductFolder, error)) {
        status = Fail(error);
        break;
      }
    }
    if (step < kSteps) {
      std::this_thread::sleep_for(pause);
    }
  }
  installer::RemoveTemporaryCopy();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  InstallerOptions options;
  std::string error;
  if (!ParseInstallerOptions(args, options, error)) {
    std::fprintf(stderr,
                 "vexmora-demo-installer: %s\n"
                 "usage: vexmora-demo-installer /verysilent [/vexmora_down] [/wait_run] "
                 "/path=<install folder> /progress=<progress file>\n",
                 error.c_str());
    return 2;
  }
  if (installer::IsTemporaryProcess()) {
    return RunInstallation(options);
  }
  return installer::StartTemporaryProcess("vexmora-demo-installer", args, options);
}
