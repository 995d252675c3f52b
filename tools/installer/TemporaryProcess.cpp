/*
 * Splits an installer run into two processes. The started installer finds its own executable,
 * copies the running file into a fresh temporary folder and spawns that copy with the same
 * arguments. The child's environment is marked with a stage variable so the copy can recognise
 * itself. With /wait_run the parent waits, removes the folder and passes on the child's exit code.
 * The copy later deletes itself, and it reports progress through ProgressFile, which always holds
 * a single current number.
 */
#include "tools/installer/TemporaryProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/ExecutablePath.h"
#include "platform/ProcessEnd.h"

extern char** environ;

namespace fs = std::filesystem;

namespace installer {
namespace {

// Only the value "temporary" counts. The parent drops every inherited entry for this variable
// before adding its own.
constexpr const char* kStageVariable = "VEXMORA_INSTALLER_STAGE";

int Fail(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
  return 1;
}

}  // namespace

bool IsTemporaryProcess() {
  const char* stage = std::getenv(kStageVariable);
  return stage != nullptr && std::strcmp(stage, "temporary") == 0;
}

int StartTemporaryProcess(const char* tool, const std::vector<std::string>& args,
                          const InstallerOptions& options) {
  const std::string self = platform::ExecutablePath();
  if (self.empty()) {
    return Fail(tool, "cannot find my own executable");
  }
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; otherwise /tmp is used. mkdtemp replaces the
  // six X's in place and creates the folder with owner-only access.
  std::string pattern =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/vexmora-setup-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Fail(tool, "cannot create a temporary folder: " + std::string(std::strerror(errno)));
  }
  const fs::path folder = pattern;
  const fs::path copy = folder / kTempProcessName;
  std::error_code ec;
  // The running file itself, even when its name has gone or now names another file (the
  // setup starts the file it checked, not whatever the name holds later).
  fs::copy_file("/proc/self/exe", copy, ec);
  if (!ec) {
    // owner_all makes the copy executable for its owner, whatever the source file's mode was.
    fs::permissions(copy, fs::perms::owner_all, ec);
  }
  // One error code covers both the copy and the permission change. Either failure removes the
  // whole folder, so nothing is left behind.
  if (ec) {
    fs::remove_all(folder, ec);
    return Fail(tool, "cannot copy myself to " + copy.string() + ": " + ec.message());
  }

  // argv[0] is the copy's own path, followed by the original arguments unchanged, so the copy
  // parses the same switches.
  std::vector<std::string> argStrings{copy.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    // Any inherited entry that starts with the variable's name is dropped, so the child gets
    // exactly one stage entry: the one appended below.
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
    return Fail(tool, "cannot start " + copy.string() + ": " + std::strerror(rc));
  }
  // Without /wait_run the parent returns at once, and the copy and its folder are left for the
  // copy itself to remove.
  if (!options.waitRun) {
    return 0;
  }
  const platform::ProcessEnd end = platform::WaitForChild(pid);
  // errno is saved before remove_all, which may change it.
  const int waitError = errno;
  fs::remove_all(folder, ec);  // left behind when the temporary process was killed
  if (!end.known) {
    return Fail(tool,
                std::string("cannot wait for the temporary process: ") + std::strerror(waitError));
  }
  // On a normal exit the child's own code is returned. Death by signal gives 1 through Fail.
  if (end.signal == 0) {
    return end.code;
  }
  return Fail(tool, "the temporary process ended by signal " + std::to_string(end.signal));
}

void RemoveTemporaryCopy() {
  // A running program may remove its own file.
  const std::string self = platform::ExecutablePath();
  // Removal happens only when the running file carries the temporary name, so the started
  // installer never deletes its own file.
  if (fs::path(self).filename() == kTempProcessName) {
    std::error_code ec;
    fs::remove(self, ec);
    // Removing a folder that still holds entries fails, and `ec` absorbs that failure.
    fs::remove(fs::path(self).parent_path(), ec);  // only when empty
  }
}

ProgressFile::~ProgressFile() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

bool ProgressFile::Open(const std::string& path) {
  // The file is not truncated on open; each Write truncates after it writes.
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  return m_fd >= 0;
}

bool ProgressFile::Write(int percent) {
  // For example, writing 100 and then 5 first leaves "100\n"; then "5\n" goes to offset 0 and the
  // file is cut to 2 bytes, so no stale digits remain.
  const std::string text = std::to_string(percent) + "\n";
  return m_fd >= 0 &&
         ::pwrite(m_fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
         ::ftruncate(m_fd, static_cast<off_t>(text.size())) == 0;
}

}  // namespace installer
