// The real vexmora-setup on a private Xvfb display, driven with xdotool: the localised,
// skinned window with its caption and size, the start-up it leaves in the work directory,
// the close confirmation through the skin's close button (top right, mirrored to the top
// left in Arabic), and the single-instance rule between two real processes.
//
// Screenshots are kept under the build tree's artefacts/window/ for people to look at.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::Xvfb;

// Generous bounds: a loaded two-core machine running a sanitizer build is slow to start a
// GTK program. Conditions are polled, so a fast machine does not wait for them.
constexpr auto kStartBound = 90s;
constexpr auto kStepBound = 60s;

std::filesystem::path ArtefactDir() {
  const auto dir = std::filesystem::path(VEXMORA_BINARY_DIR) / "artefacts" / "window";
  std::filesystem::create_directories(dir);
  return dir;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
}

// The full path of a program on PATH (RunProcess does not search PATH).
std::string Which(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return name;
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The setup's world: a display, a programs folder and a runtime folder of its own.
struct Scene {
  Scene() {
    std::filesystem::create_directories(programs);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  }

  // The environment of a setup run in `locale` (a LANGUAGE value): ours without the
  // session's display, bus and language, plus the scene's.
  std::vector<std::string> Environment(const std::string& locale) const {
    static const std::set<std::string> dropped = {
        "DISPLAY",         "WAYLAND_DISPLAY",      "DBUS_SESSION_BUS_ADDRESS",
        "XDG_RUNTIME_DIR", "VEXMORA_PROGRAMS_DIR", "LANGUAGE",
        "LC_ALL",          "LC_MESSAGES",          "LANG"};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (!dropped.contains(entry.substr(0, entry.find('=')))) {
        env.push_back(entry);
      }
    }
    for (const std::string& extra : std::vector<std::string>{
             "DISPLAY=" + x.Display(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "LANG=C.UTF-8",
             "LANGUAGE=" + locale, "XDG_RUNTIME_DIR=" + runtime.string(),
             "VEXMORA_PROGRAMS_DIR=" + programs.string()}) {
      env.push_back(extra);
    }
    return env;
  }

  testing_support::ProcessResult Xdo(const std::vector<std::string>& args) const {
    static const std::string xdotool = Which("xdotool");
    std::vector<std::string> argv = {xdotool};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {{"DISPLAY", x.Display()}, {"LANG", "C.UTF-8"}});
  }

  // The visible top-level windows of process `pid`.
  std::vector<std::string> VisibleWindows(pid_t pid) const {
    const auto r = Xdo({"search", "--onlyvisible", "--pid", std::to_string(pid)});
    std::vector<std::string> ids;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
        ids.push_back(line);
      }
    }
    return ids;
  }

  std::string WindowName(const std::string& id) const {
    return Trim(Xdo({"getwindowname", id}).out);
  }

  std::string WindowSize(const std::string& id) const {
    const std::string out = Xdo({"getwindowgeometry", id}).out;
    const auto at = out.find("Geometry: ");
    return at == std::string::npos ? out : Trim(out.substr(at + 10));
  }

  // Captures the window into `png` once the window system shows it painted (not black).
  bool Screenshot(const std::string& id, const std::filesystem::path& png) const {
    return WaitFor(
        [&] {
          const std::map<std::string, std::string> env = {{"DISPLAY", x.Display()}};
          static const std::string import = Which("import");
          static const std::string convert = Which("convert");
          if (RunProcess({import, "-window", id, png.string()}, env).exitCode != 0) {
            return false;
          }
          const auto mean =
              RunProcess({convert, png.string(), "-format", "%[fx:mean]", "info:"}, env);
          return mean.exitCode == 0 && std::atof(mean.out.c_str()) > 0.05;
        },
        kStepBound);
  }

  std::filesystem::path WorkDir(const std::string& exeName) const {
    return programs / "vexmora_down" / exeName;
  }

  Xvfb x;
  TempDir scratch;
  std::filesystem::path programs = scratch / "programs";
  std::filesystem::path runtime = scratch / "run";
};

// A setup process in the background; its output goes to a file.
class SetupProcess {
 public:
  SetupProcess(const std::string& exe, const std::vector<std::string>& env,
               const std::filesystem::path& output)
      : m_output(output) {
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (auto& e : envCopy) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string path = exe;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SetupProcess() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  pid_t Pid() const { return m_pid; }
  // The exit code (0..255), -1 after a signal; nothing while it still runs at the bound.
  std::optional<int> Wait(std::chrono::seconds bound) {
    WaitFor(
        [&] {
          int status = 0;
          if (!m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          }
          return m_status.has_value();
        },
        bound);
    return m_status;
  }
  std::string Output() const { return ReadFileBytes(m_output); }

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
  std::filesystem::path m_output;
};

// Waits for the one visible window of `setup` and returns its id (empty on time-out).
std::string WaitForWindow(const Scene& scene, const SetupProcess& setup) {
  std::string id;
  WaitFor(
      [&] {
        const auto ids = scene.VisibleWindows(setup.Pid());
        id = ids.size() == 1 ? ids[0] : "";
        return !id.empty();
      },
      kStartBound);
  return id;
}

// Clicks the skin's close button at `x`,`y`, waits for the question and confirms it.
void CloseThroughTheQuestion(const Scene& scene, SetupProcess& setup, const std::string& window,
                             int x, int y, const std::string& title) {
  ASSERT_EQ(scene
                .Xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y),
                      "click", "1"})
                .exitCode,
            0);
  std::string question;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& id : scene.VisibleWindows(setup.Pid())) {
          if (id != window) {
            question = id;
          }
        }
        return !question.empty();
      },
      kStepBound))
      << setup.Output();
  EXPECT_EQ(scene.WindowName(question), title);
  // Yes is the default answer.
  ASSERT_EQ(scene.Xdo({"windowfocus", "--sync", question}).exitCode, 0);
  ASSERT_EQ(scene.Xdo({"key", "--window", question, "Return"}).exitCode, 0);
  EXPECT_EQ(setup.Wait(kStepBound), 0) << setup.Output();
}

TEST(SetupE2E, OpensTheLocalisedWindowAndClosesAfterTheQuestion) {
  struct Case {
    const char* locale;
    const char* title;
    const char* language;  // the language folder name of the tables
    int closeX;            // the close button: top right, mirrored to the top left
    int closeY;
  } cases[] = {
      {"en_US", "Vexmora Voxalune Setup", "English", 627, 20},
      {"ar_SA", "إعداد Vexmora Voxalune", "Arabic", 19, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Scene scene;
    ASSERT_FALSE(scene.x.Display().empty());
    SetupProcess setup(VEXMORA_SETUP, scene.Environment(c.locale), scene.scratch / "out.txt");
    ASSERT_GT(setup.Pid(), 0);
    const std::string window = WaitForWindow(scene, setup);
    ASSERT_FALSE(window.empty()) << setup.Output();
    EXPECT_EQ(scene.WindowName(window), c.title);
    EXPECT_EQ(scene.WindowSize(window), "650x360");
    EXPECT_TRUE(
        scene.Screenshot(window, ArtefactDir() / (std::string("home-") + c.locale + ".png")));

    const auto work = scene.WorkDir("vexmora-setup");
    for (const char* table : {"productInfo.ini", "text.ini", "language.ini"}) {
      EXPECT_GT(std::filesystem::file_size(work / "language" / table), 0u) << table;
    }
    const std::string log = ReadFileBytes(work / "Log" / "vexmora_down.log");
    for (const char* line :
         {"LoadResZipFile", "LoadDomainFile", "Domain:com_zelto", "UpdateWindowSate:kWindow_Init",
          "Windows Version:", "Windows Bit:", "downloader version:1.0.0.1",
          "DownloadRatio:90  ==== ReadFileTimeout:1500"}) {
      EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }

    CloseThroughTheQuestion(scene, setup, window, c.closeX, c.closeY, c.title);
  }
}

TEST(SetupE2E, ASecondStartBringsTheFirstWindowForwardAndExitsWithMinusOne) {
  Scene scene;
  ASSERT_FALSE(scene.x.Display().empty());
  const auto env = scene.Environment("en_US");
  SetupProcess first(VEXMORA_SETUP, env, scene.scratch / "first.txt");
  const std::string window = WaitForWindow(scene, first);
  ASSERT_FALSE(window.empty()) << first.Output();

  // Take the window off the screen, as a minimised window is.
  ASSERT_EQ(scene.Xdo({"windowunmap", "--sync", window}).exitCode, 0);
  ASSERT_TRUE(scene.VisibleWindows(first.Pid()).empty());

  // A renamed copy: the same description makes it the same instance.
  const auto copy = scene.scratch / "renamed-setup";
  std::filesystem::copy_file(VEXMORA_SETUP, copy);
  SetupProcess second(copy.string(), env, scene.scratch / "second.txt");
  EXPECT_EQ(second.Wait(kStepBound), 255) << second.Output();

  EXPECT_TRUE(WaitFor([&] { return scene.VisibleWindows(first.Pid()).size() == 1; }, kStepBound));
  const std::string secondLog =
      ReadFileBytes(scene.WorkDir("renamed-setup") / "Log" / "vexmora_down.log");
  EXPECT_NE(secondLog.find("Another instance is running"), std::string::npos) << secondLog;
  EXPECT_NE(secondLog.find("window restored: yes"), std::string::npos) << secondLog;
  const std::string firstLog =
      ReadFileBytes(scene.WorkDir("vexmora-setup") / "Log" / "vexmora_down.log");
  EXPECT_NE(firstLog.find("Another instance asked to restore the window"), std::string::npos);

  CloseThroughTheQuestion(scene, first, window, 627, 20, "Vexmora Voxalune Setup");
}

}  // namespace
