// The silent installer runner against real processes: a script that reports what it was
// given, and the demo installer with its temporary process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/TextConvert.h"
#include "system/InstallProgress.h"
#include "system/Processes.h"
#include "system/SilentInstaller.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/system/Poll.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFileBytes;

// Gives a path in the wide form the runner and the progress reader take, by reading its native
// narrow string as UTF-8.
std::wstring W(const fs::path& p) {
  return platform::Utf8ToWide(p.string());
}

// Reads the parent pid from /proc/<pid>/stat. The command name in parentheses may hold spaces or
// ')', so the search starts at the last ')'. A space, the one-letter state and a space follow it,
// so the number starts 4 characters on: for "7 (a) b) S 45 ..." that lands on 45. Returns 0 when
// the text holds no ')'.
std::uint32_t ParentOf(std::uint32_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  // ") S <ppid> ..."
  return static_cast<std::uint32_t>(std::strtoul(stat.c_str() + close + 4, nullptr, 10));
}

// The logged line starts with a space, keeps the switches in this order, and quotes only the
// /path= and /progress= values, trailing slash included.
TEST(SilentInstaller, CommandLineForTheLog) {
  EXPECT_EQ(SilentInstallerCommandLine(L"/opt/Apps/", L"/opt/vexmora_down/setup/temp.progress"),
            L" /verysilent /vexmora_down /wait_run /path=\"/opt/Apps/\""
            L" /progress=\"/opt/vexmora_down/setup/temp.progress\"");
}

TEST(SilentInstaller, PassesEachSwitchAsOneUnchangedArgument) {
  TempDir dir;
  const auto installer = dir / "vexmora-download.exe";
  const auto out = dir / "args.out";
  // Reports its arguments and whether a descriptor of the setup reached it.
  WriteFileBytes(installer,
                 "#!/bin/sh\n"
                 "for a in \"$@\"; do echo \"$a\"; done > '" +
                     out.string() +
                     "'\n"
                     "[ -e /proc/$$/fd/57 ] && echo leaked >> '" +
                     out.string() +
                     "'\n"
                     "exit 3\n");
  // Left with no execute bit; the last check of the test shows the runner gives the file
  // owner_exec itself before starting it.
  fs::permissions(installer, fs::perms::owner_read | fs::perms::owner_write);
  // Opened without close-on-exec and copied to descriptor 57, the one the script looks for in
  // /proc/$$/fd. Were it passed on, "leaked" would be appended to the output and the comparison
  // below would fail.
  const int leak = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_EQ(::dup2(leak, 57), 57);

  const std::wstring folder = W(dir / "My \"Apps\" $(id) & more") + L"/";
  const std::wstring progress = W(dir / "it's temp.progress");
  // True although the script exits with 3: the result tells that the installer was started and
  // waited for, not which code it returned.
  EXPECT_TRUE(RunSilentInstaller(W(installer), folder, progress));
  ::close(57);
  ::close(leak);

  // One line per argument: the four switches in order, then /path= and /progress= with their
  // values bare, without the quotes of the logged line, and with the quotes, $(id) and &
  // unchanged.
  EXPECT_EQ(ReadFileBytes(out),
            "/verysilent\n/vexmora_down\n/wait_run\n/path=" + platform::WideToUtf8(folder) +
                "\n/progress=" + platform::WideToUtf8(progress) + "\n");
  EXPECT_TRUE((fs::status(installer).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

// A normal exit reports its code with signal 0. A death by signal reports code -1 with the signal
// number, so "kill -TERM $$" gives -1 and SIGTERM.
TEST(SilentInstaller, ReportsHowTheInstallerEnded) {
  struct Case {
    const char* script;
    int code;
    int signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"kill -TERM $$", -1, SIGTERM},
  };
  TempDir dir;
  const auto installer = dir / "vexmora-download.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    WriteFileBytes(installer, std::string("#!/bin/sh\n") + c.script + "\n");
    InstallerExit exit;
    // Asserted true even for the killed script: ending by signal still counts as a finished run,
    // and only `exit` tells how it ended.
    ASSERT_TRUE(RunSilentInstaller(W(installer), W(dir.path()) + L"/", W(dir / "p"), &exit));
    EXPECT_EQ(exit.code, c.code);
    EXPECT_EQ(exit.signal, c.signal);
  }
}

TEST(SilentInstaller, FalseWhenTheInstallerCannotStart) {
  TempDir dir;
  WriteFileBytes(dir / "damaged.exe", "MZ this is no program for this system");
  WriteFileBytes(dir / "deleted.exe", "#!/bin/sh\n");
  fs::remove(dir / "deleted.exe");
  // A name that leads elsewhere, or a file with a second name, is not held.
  WriteFileBytes(dir / "runs.exe", "#!/bin/sh\nexit 0\n");
  fs::create_symlink(dir / "runs.exe", dir / "link.exe");
  WriteFileBytes(dir / "twice.exe", "#!/bin/sh\nexit 0\n");
  // twice.exe has the same content as runs.exe, so its refusal rests only on its second hard link.
  fs::create_hard_link(dir / "twice.exe", dir / "twice-too.exe");
  // A plain script in the same folder with the same switches succeeds. Each false result below
  // therefore comes from the file given, not from the folder or the other arguments.
  ASSERT_TRUE(RunSilentInstaller(W(dir / "runs.exe"), W(dir.path()) + L"/", W(dir / "p")));
  for (const fs::path& exe : {dir / "deleted.exe", dir / "damaged.exe", dir.path(), fs::path(),
                              dir / "link.exe", dir / "twice.exe"}) {
    EXPECT_FALSE(RunSilentInstaller(W(exe), W(dir.path()) + L"/", W(dir / "p"))) << exe;
  }
}

// Runs the demo installer the way the setup does, from a work folder, with the scratch
// folder as its temporary folder.
class DemoInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_tmp);
    fs::create_directories(m_install);
    fs::create_directories(m_installer.parent_path());
    fs::copy_file(DEMO_INSTALLER, m_installer);
    fs::permissions(m_installer, fs::perms::owner_read | fs::perms::owner_write);
  }

  // Hands the duration to the installer through the environment before the thread starts, then
  // runs the blocking runner on that thread so the test can watch progress and processes
  // meanwhile. Each Start needs a Finish, because a joinable std::thread that is destroyed calls
  // std::terminate.
  void Start(int milliseconds) {
    m_installMs.Set(std::to_string(milliseconds).c_str());
    m_runner = std::thread([this] {
      m_result = RunSilentInstaller(W(m_installer), W(m_install) + L"/", W(m_progress));
    });
  }
  bool Finish() {
    m_runner.join();
    return m_result;
  }

  // Declared first because the paths below are built from it in declaration order. Members are
  // destroyed in reverse, so the environment is restored before the folder is removed.
  TempDir m_dir;
  fs::path m_tmp = m_dir / "tmp";
  fs::path m_install = m_dir / "Program Files";
  fs::path m_installer = m_dir / "work" / "vexmora-download.exe";
  fs::path m_progress = m_dir / "work" / "temp.progress";
  // Set from construction, so the installer's temporary copy lands in m_tmp, which the tests then
  // expect to be empty.
  ScopedEnv m_tmpEnv{"TMPDIR", m_tmp.string()};
  ScopedEnv m_installMs{"VEXMORA_DEMO_INSTALL_MS", nullptr};
  std::thread m_runner;
  bool m_result = false;
};

TEST_F(DemoInstaller, InstallsTheProductAndReportsProgress) {
  Start(1500);
  // The window's view: the numbers it reads only grow, and some lie between the ends.
  std::vector<int> seen;
  // Stores a number only when it differs from the last one kept, skips failed reads, and stops at
  // 100. Its own result is not checked, because a run that never reaches 100 fails the checks
  // below.
  WaitUntil([&] {
    int progress = 0;
    if (ReadInstallProgressFile(W(m_progress), progress) &&
        (seen.empty() || seen.back() != progress)) {
      seen.push_back(progress);
    }
    return !seen.empty() && seen.back() == 100;
  });
  ASSERT_TRUE(Finish());

  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }));
  EXPECT_EQ(ReadFileBytes(m_progress), "100\n");  // rewritten, never appended

  const auto product = m_install / "Vexmora Voxalune" / "Voxalune.exe";
  ASSERT_TRUE(fs::exists(product));
  EXPECT_EQ(ReadFileBytes(product), ReadFileBytes(DEMO_PRODUCT));
  EXPECT_EQ(::access(product.c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_empty(m_tmp)) << "the temporary copy must be gone";
  std::uint32_t pid = 0;
  EXPECT_FALSE(FindProcessByName(kSilentInstallTempProcess, pid));
}

TEST_F(DemoInstaller, TemporaryProcessIsFoundByNameAndEnded) {
  Start(60000);
  // Ended in the middle of its work: once it runs and has started the progress file.
  std::uint32_t pid = 0;
  int progress = -1;
  // Waits until the temporary process exists and the progress file can be read, so the kill lands
  // in the middle of the install.
  ASSERT_TRUE(WaitUntil([&] {
    return FindProcessByName(kSilentInstallTempProcess, pid) &&
           ReadInstallProgressFile(W(m_progress), progress);
  }));
  // Ours: started by the installer that our runner started.
  ASSERT_EQ(ParentOf(ParentOf(pid)), static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(KillProcess(pid));
  // The runner still returns true once the installer ends after its temporary process was killed.
  EXPECT_TRUE(Finish());  // the installer ends with its temporary process

  ASSERT_TRUE(ReadInstallProgressFile(W(m_progress), progress));
  EXPECT_LT(progress, 100);
  EXPECT_FALSE(FindProcessByName(kSilentInstallTempProcess, pid));
  EXPECT_TRUE(fs::is_empty(m_tmp));
}

TEST(DemoInstallerSwitches, BadSwitchesAreRefused) {
  const std::string p = "/path=/tmp/vx-demo-never";
  const std::string g = "/progress=/tmp/vx-demo-never.progress";
  // The cases show that a value of two quotes counts as empty, that a switch starting with '-' is
  // unknown, and that a repeated switch is caught by its name whatever its value.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "/verysilent is required"},
      {{"/verysilent", g}, "missing /path="},
      {{"/verysilent", p}, "missing /progress="},
      {{"/verysilent", p, g, "/quiet"}, "unknown switch: /quiet"},
      {{"/verysilent", p, g, "-path=/x"}, "unknown switch: -path=/x"},
      {{"/verysilent", p, p, g}, "switch given twice: /path="},
      {{"/verysilent", "/wait_run", "/wait_run", p, g}, "switch given twice: /wait_run"},
      {{"/verysilent", "/path=", g}, "empty value for /path="},
      {{"/verysilent", "/path=\"\"", g}, "empty value for /path="},
      {{p, g, "/wait_run"}, "/verysilent is required"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{DEMO_INSTALLER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = RunProcess(argv);
    EXPECT_EQ(result.exitCode, 2) << c.message;
    // Each refusal exits with 2 and prints both its own message and the usage text in the captured
    // output.
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("usage:"), std::string::npos) << result.out;
  }
  EXPECT_FALSE(fs::exists("/tmp/vx-demo-never"));
}

}  // namespace
