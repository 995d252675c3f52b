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
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "platform/ExecutablePath.h"
#include "platform/ResourceBundle.h"
#include "tools/demo-installer/InstallerOptions.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempProcessName = "vexmora-download.tmp";
constexpr const char* kProductFolder = "Vexmora Voxalune";
constexpr const char* kProductExe = "Voxalune.exe";
constexpr const char* kStageVariable = "VEXMORA_DEMO_INSTALLER_STAGE";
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

// Writes the number at the start of the file, over what was there, and cuts the file
// after it, so a reader always finds the current value first.
bool WriteProgress(int fd, int percent) {
  const std::string text = std::to_string(percent) + "\n";
  return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
         ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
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
  const int progress = ::open(options.progressFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (progress < 0) {
    return Fail("cannot write the progress file " + options.progressFile + ": " +
                std::strerror(errno));
  }
  constexpr int kSteps = 20;
  const auto pause = std::chrono::milliseconds(InstallMilliseconds() / kSteps);
  int status = 0;
  for (int step = 0; step <= kSteps && status == 0; ++step) {
    if (!WriteProgress(progress, step * 100 / kSteps)) {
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
  ::close(progress);
  // The temporary copy removes itself and its folder; a running program may do so here.
  const std::string self = platform::ExecutablePath();
  if (fs::path(self).filename() == kTempProcessName) {
    std::error_code ec;
    fs::remove(self, ec);
    fs::remove(fs::path(self).parent_path(), ec);  // only when empty
  }
  return status;
}

// The started installer: puts a copy of itself in a temporary folder and runs it.
int StartTemporaryProcess(const std::vector<std::string>& args, const InstallerOptions& options) {
  const std::string self = platform::ExecutablePath();
  if (self.empty()) {
    return Fail("cannot find my own executable");
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/vexmora-setup-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Fail("cannot create a temporary folder: " + std::string(std::strerror(errno)));
  }
  const fs::path folder = pattern;
  const fs::path copy = folder / kTempProcessName;
  std::error_code ec;
  // The running file itself, even when its name has gone or now names another file (the
  // setup starts the file it checked, not whatever the name holds later).
  fs::copy_file("/proc/self/exe", copy, ec);
  if (!ec) {
    fs::permissions(copy, fs::perms::owner_all, ec);
  }
  if (ec) {
    fs::remove_all(folder, ec);
    return Fail("cannot copy myself to " + copy.string() + ": " + ec.message());
  }

  std::vector<std::string> argStrings{copy.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, kStageVariable, std::strlen(kStageVariable)) != 0) {
      envStrings.emplace_back(*e);
    }
  }
  envStrings.push_back(std::string(kStageVariable) + "=temporary");
  std::vector<char*> envp;
  for (auto& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    fs::remove_all(folder, ec);
    return Fail("cannot start " + copy.string() + ": " + std::strerror(rc));
  }
  if (!options.waitRun) {
    return 0;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  fs::remove_all(folder, ec);  // left behind when the temporary process was killed
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return Fail("the temporary process ended by signal " + std::to_string(WTERMSIG(status)));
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
  const char* stage = std::getenv(kStageVariable);
  if (stage != nullptr && std::strcmp(stage, "temporary") == 0) {
    return RunInstallation(options);
  }
  return StartTemporaryProcess(args, options);
}
