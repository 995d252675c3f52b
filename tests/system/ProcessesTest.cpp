#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/TextConvert.h"
#include "system/Processes.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using testing_support::TempDir;

// Copies of /bin/sleep under chosen names, started from a scratch folder and ended with
// the test.
class NamedProcesses : public ::testing::Test {
 protected:
  ~NamedProcesses() override {
    for (pid_t pid : m_pids) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  pid_t Start(const std::string& name) {
    const auto path = m_dir / name;
    if (!std::filesystem::exists(path)) {
      std::filesystem::copy_file("/bin/sleep", path);
      std::filesystem::permissions(path, std::filesystem::perms::all);
    }
    std::string file = path.string();
    std::string seconds = "60";
    char* argv[] = {file.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ), 0);
    m_pids.push_back(pid);
    return pid;
  }

  // A name no other test on this machine uses.
  static std::string Unique(const std::string& stem) {
    return stem + "-" + std::to_string(::getpid());
  }

  TempDir m_dir;
  std::vector<pid_t> m_pids;
};

std::uint32_t Find(const std::string& name, bool& found) {
  std::uint32_t pid = 4242424242u;
  found = FindProcessByName(platform::Utf8ToWide(name), pid);
  return pid;
}

TEST_F(NamedProcesses, ExactCaseSensitiveNameFirstInProcessOrder) {
  const std::string longName = Unique("Vx-Sleeper.Long-Name");  // beyond 15 characters
  const std::string shortName = "vx" + std::to_string(::getpid() % 100000) + ".exe";
  const pid_t first = Start(longName);
  const pid_t second = Start(longName);
  const pid_t shortPid = Start(shortName);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);

  std::string upper = longName;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  std::string lower = longName;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  struct Case {
    std::string name;
    bool found;
    std::uint32_t pid;
  } cases[] = {
      {longName, true, static_cast<std::uint32_t>(std::min(first, second))},
      {shortName, true, static_cast<std::uint32_t>(shortPid)},
      {lower, false, 4242424242u},
      {upper, false, 4242424242u},
      {longName.substr(0, 15), false, 4242424242u},             // the kernel's cut name
      {longName.substr(0, 15) + "-other", false, 4242424242u},  // same first 15 characters
      {longName + "x", false, 4242424242u},
      {(m_dir / longName).string(), false, 4242424242u},  // a path is not an image name
      {"", false, 4242424242u},
  };
  for (const auto& c : cases) {
    bool found = false;
    const std::uint32_t pid = Find(c.name, found);
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(pid, c.pid) << c.name;
  }
}

TEST_F(NamedProcesses, DeletedExecutableStillFound) {
  const std::string name = Unique("vx-deleted-image");
  const pid_t pid = Start(name);
  std::filesystem::remove(m_dir / name);
  bool found = false;
  EXPECT_EQ(Find(name, found), static_cast<std::uint32_t>(pid));
  EXPECT_TRUE(found);
}

// As another user the executable link of root's processes is closed; the command name and
// argv[0] must find them, and the kill must be refused.
TEST_F(NamedProcesses, AnotherUsersProcessIsFoundButNotKilled) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to become another user";
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    GTEST_SKIP() << "no account 'nobody'";
  }
  const std::string longName = Unique("vx-root-owned-sleeper");
  const std::string shortName = "vxr" + std::to_string(::getpid() % 100000);
  const pid_t longPid = Start(longName);
  const pid_t shortPid = Start(shortName);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      ::_exit(10);
    }
    char link[256];
    if (::readlink(("/proc/" + std::to_string(longPid) + "/exe").c_str(), link, sizeof link) >= 0) {
      ::_exit(11);  // the fallback would not be exercised
    }
    bool found = false;
    if (Find(longName, found) != static_cast<std::uint32_t>(longPid) || !found)
      ::_exit(12);
    if (Find(shortName, found) != static_cast<std::uint32_t>(shortPid) || !found)
      ::_exit(13);
    Find(longName.substr(0, 15) + "-other", found);
    if (found)
      ::_exit(14);
    if (KillProcess(static_cast<std::uint32_t>(longPid)))
      ::_exit(15);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(::kill(longPid, 0), 0) << "the refused kill must leave the process running";
}

// The clean-up ends only what this process started: a process of the same name that some
// other program started (here an orphan, as another setup's would be) is not found.
TEST_F(NamedProcesses, DescendantsOnly) {
  const std::string name = Unique("vx-descendant");
  const auto path = m_dir / name;
  std::filesystem::copy_file("/bin/sleep", path);
  std::filesystem::permissions(path, std::filesystem::perms::all);
  // A grandchild whose parent has ended belongs to init (or a subreaper), not to us.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    ::setsid();
    pid_t orphan = 0;
    std::string file = path.string();
    std::string seconds = "60";
    char* argv[] = {file.data(), seconds.data(), nullptr};
    ::posix_spawn(&orphan, file.c_str(), nullptr, nullptr, argv, environ);
    ::write(pipeFds[1], &orphan, sizeof orphan);
    ::_exit(0);
  }
  pid_t orphan = 0;
  ASSERT_EQ(::read(pipeFds[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ::waitpid(middle, nullptr, 0);
  ASSERT_GT(orphan, 0);

  std::uint32_t pid = 4242424242u;
  EXPECT_TRUE(FindProcessByName(platform::Utf8ToWide(name), pid));
  EXPECT_EQ(pid, static_cast<std::uint32_t>(orphan));
  pid = 4242424242u;
  EXPECT_FALSE(FindDescendantByName(platform::Utf8ToWide(name), pid));
  EXPECT_EQ(pid, 4242424242u);
  const pid_t child = Start(name);
  EXPECT_TRUE(FindDescendantByName(platform::Utf8ToWide(name), pid));
  EXPECT_EQ(pid, static_cast<std::uint32_t>(child));
  ::kill(orphan, SIGKILL);
}

// The running product is found by its executable: the file itself, through a link in its
// folder as well, and never a program of the same name elsewhere.
TEST_F(NamedProcesses, ByExecutableOnlyThatFile) {
  const std::string name = Unique("vx-product");
  std::filesystem::create_directory(m_dir / "other");
  std::filesystem::copy_file("/bin/sleep", m_dir / "other" / name);
  std::filesystem::permissions(m_dir / "other" / name, std::filesystem::perms::all);
  std::string file = (m_dir / "other" / name).string();
  std::string seconds = "60";
  char* argv[] = {file.data(), seconds.data(), nullptr};
  pid_t elsewhere = 0;
  ASSERT_EQ(::posix_spawn(&elsewhere, file.c_str(), nullptr, nullptr, argv, environ), 0);
  m_pids.push_back(elsewhere);
  std::uint32_t pid = 4242424242u;
  std::uint32_t owner = 4242424242u;
  EXPECT_FALSE(FindProcessByExecutable((m_dir / name).string(), pid, owner));
  const pid_t product = Start(name);
  std::filesystem::create_directory_symlink(m_dir.path(), m_dir / "via-link");
  for (const auto& path : {m_dir / name, m_dir / "via-link" / name}) {
    SCOPED_TRACE(path.string());
    pid = 4242424242u;
    EXPECT_TRUE(FindProcessByExecutable(path.string(), pid, owner));
    EXPECT_EQ(pid, static_cast<std::uint32_t>(product));
    EXPECT_EQ(owner, ::geteuid());
  }
  EXPECT_FALSE(FindProcessByExecutable(name, pid, owner));  // not absolute
}

TEST_F(NamedProcesses, KillEndsALiveProcessAndRefusesADeadOne) {
  const pid_t pid = Start(Unique("vx-victim"));
  ASSERT_TRUE(KillProcess(static_cast<std::uint32_t>(pid)));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  m_pids.clear();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_FALSE(KillProcess(static_cast<std::uint32_t>(pid)));
}

// kill(0) would signal the caller's own process group; it must not be reachable. The check
// runs in a child with a group of its own, so a fault kills only that child.
TEST(KillProcess, ZeroIsNotAProcess) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    ::_exit(KillProcess(0) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "KillProcess(0) signalled its own group";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
