// The instance name, the instance lock and the restore channel, in one process (flock locks
// of two open files conflict even within a process).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Window/SingleInstance.h"
#include "platform/ExecutablePath.h"
#include "platform/TextConvert.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Points the runtime folder at a scratch folder for the test's life.
class PrivateRuntime {
 public:
  const TempDir& Dir() const { return m_dir; }

 private:
  TempDir m_dir;
  ScopedEnv m_env{"XDG_RUNTIME_DIR", m_dir.str().c_str()};
};

TEST(SingleInstance, TheInstanceNameIsTheDescriptionElseTheBaseName) {
  TempDir dir;
  WriteFileBytes(dir / "my.setup.bin", "no resources here");
  struct Case {
    std::string path;
    std::wstring name;
  } cases[] = {
      // This test binary carries the setup's version record.
      {platform::ExecutablePath(), L"vexmora-voxalune_setup-com_zelto.exe"},
      {(dir / "my.setup.bin").string(), L"my.setup"},
      {(dir / "missing").string(), L"missing"},
      {"/opt/a.b/setup", L"setup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetInstanceName(platform::Utf8ToWide(c.path)), c.name);
  }
  EXPECT_EQ(GetFileDescription(platform::Utf8ToWide((dir / "my.setup.bin").string())), L"");
}

TEST(SingleInstance, OnlyOneHolderPerName) {
  PrivateRuntime runtime;
  std::string error;
  auto first = std::make_unique<CInstanceLock>();
  ASSERT_TRUE(first->Acquire(L"setup-a.exe", error)) << error;
  // In the user's runtime folder the names are exactly "<name>.lock" and
  // "vexmora-setup-<hash>.sock".
  EXPECT_EQ(first->Path(), runtime.Dir().str() + "/setup-a.exe.lock");
  const std::string socket = RestoreSocketPath(L"Setup");
  EXPECT_EQ(socket.rfind(runtime.Dir().str() + "/vexmora-setup-", 0), 0u) << socket;
  EXPECT_EQ(socket.size(), runtime.Dir().str().size() + sizeof "/vexmora-setup-.sock" - 1 + 16)
      << socket;

  CInstanceLock second;
  EXPECT_FALSE(second.Acquire(L"setup-a.exe", error));
  EXPECT_NE(error.find("another copy"), std::string::npos) << error;
  CInstanceLock other;
  EXPECT_TRUE(other.Acquire(L"setup-b.exe", error)) << error;

  // The lock goes with its holder; the file left behind does not count.
  first.reset();
  CInstanceLock third;
  EXPECT_TRUE(third.Acquire(L"setup-a.exe", error)) << error;
}

// A user id that is not the test's own, for files "of another user" (root only).
constexpr uid_t kOtherUid = 65534;

// An instance name no other test run on this machine uses.
std::wstring UniqueName(const char* what) {
  return platform::Utf8ToWide("vxtest-" + std::string(what) + "-" + std::to_string(::getpid()));
}

TEST(SingleInstance, WithoutAFolderOfTheUsersOwnTheLockGoesToAPrivateFallback) {
  TempDir cache;
  TempDir open;
  ::chmod(open.str().c_str(), 0777);
  TempDir foreign;
  const bool root = ::geteuid() == 0;
  std::vector<std::optional<std::string>> runtimes = {std::nullopt, "relative/run", open.str()};
  if (root) {
    ASSERT_EQ(::chown(foreign.str().c_str(), kOtherUid, kOtherUid), 0);
    runtimes.push_back(foreign.str());
  }
  // Root keeps its own folder under /run; other users one in their cache folder.
  const std::string expected = root ? "/run/vexmora-setup" : cache.str() + "/vexmora-setup";
  ScopedEnv cacheHome("XDG_CACHE_HOME", cache.str().c_str());
  for (const auto& runtime : runtimes) {
    SCOPED_TRACE(runtime.value_or("(unset)"));
    ScopedEnv env("XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr);
    const std::wstring name = UniqueName("fallback");
    std::string error;
    auto lock = std::make_unique<CInstanceLock>();
    ASSERT_TRUE(lock->Acquire(name, error)) << error;
    EXPECT_EQ(lock->Path(), expected + "/" + platform::WideToUtf8(name) + ".lock");
    EXPECT_EQ(RestoreSocketPath(L"T").rfind(expected + "/vexmora-setup-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    CInstanceLock again;
    EXPECT_FALSE(again.Acquire(name, error));
    const std::string path = lock->Path();
    lock.reset();
    ::unlink(path.c_str());
  }
}

TEST(SingleInstance, AFallbackFolderServesOnlyWhenItIsTheUsersOwn) {
  TempDir dir;
  std::filesystem::create_directory(dir / "loose");
  ::chmod((dir / "loose").c_str(), 0777);
  std::filesystem::create_directory_symlink(dir / "loose", dir / "link");
  WriteFileBytes(dir / "file", "x");
  struct Case {
    std::string path;
    bool usable;
  };
  std::vector<Case> cases = {
      {(dir / "a" / "b" / "new").string(), true},  // made, with its parents
      {(dir / "loose").string(), true},            // the user's own: tightened
      {(dir / "link").string(), false},
      {(dir / "file").string(), false},
      {"relative", false},
  };
  if (::geteuid() == 0) {
    std::filesystem::create_directory(dir / "foreign");
    ASSERT_EQ(::chown((dir / "foreign").c_str(), kOtherUid, kOtherUid), 0);
    cases.push_back({(dir / "foreign").string(), false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(UsePrivateFolder(c.path), c.usable);
    if (c.usable) {
      struct stat st {};
      ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, ::geteuid());
    }
  }
}

TEST(SingleInstance, ALockFileOfAnotherUserIsNoRunningCopy) {
  PrivateRuntime runtime;
  TempDir elsewhere;
  const std::string target = (elsewhere / "target").string();
  WriteFileBytes(target, "keep");
  struct Case {
    const char* name;
    // Plants something at the lock's path; returns the file that the squatter locks, or ""
    // when this run cannot plant it.
    std::function<std::string(const std::string& lockPath)> squat;
  } cases[] = {
      {"a link to another file",
       [&](const std::string& lockPath) {
         std::filesystem::create_symlink(target, lockPath);
         return target;
       }},
      {"a file of another user",
       [](const std::string& lockPath) {
         if (::geteuid() != 0) {
           return std::string();
         }
         WriteFileBytes(lockPath, "");
         EXPECT_EQ(::chown(lockPath.c_str(), kOtherUid, kOtherUid), 0);
         return lockPath;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring name = UniqueName("squat");
    const std::string lockPath = runtime.Dir().str() + "/" + platform::WideToUtf8(name) + ".lock";
    const std::string held = c.squat(lockPath);
    if (held.empty()) {
      std::cout << "[   SKIP   ] " << c.name << ": making a file of another user needs root\n";
      continue;
    }
    const int squatter = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(squatter, 0);
    ASSERT_EQ(::flock(squatter, LOCK_EX | LOCK_NB), 0);

    std::string error;
    auto lock = std::make_unique<CInstanceLock>();
    EXPECT_TRUE(lock->Acquire(name, error)) << error;
    EXPECT_EQ(lock->Path(), lockPath);
    struct stat st {};
    ASSERT_EQ(::lstat(lockPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(testing_support::ReadFileBytes(target), "keep");
    CInstanceLock second;
    EXPECT_FALSE(second.Acquire(name, error));
    lock.reset();
    ::close(squatter);
    ::unlink(lockPath.c_str());
  }
}

TEST(SingleInstance, TheRestoreRequestReachesTheCopyWithThatTitle) {
  PrivateRuntime runtime;
  std::atomic<int> restores{0};
  CRestoreListener listener;
  std::string error;
  ASSERT_TRUE(listener.Start(
      L"Vexmora Voxalune Setup", [&] { ++restores; }, error))
      << error;

  EXPECT_TRUE(RequestRestore(L"Vexmora Voxalune Setup"));
  EXPECT_TRUE(RequestRestore(L"Vexmora Voxalune Setup"));
  EXPECT_EQ(restores.load(), 2);
  // Another language, another caption: nobody answers.
  EXPECT_FALSE(RequestRestore(L"إعداد Vexmora Voxalune"));

  // A second listener under the same title is refused while the first lives.
  CRestoreListener rival;
  EXPECT_FALSE(rival.Start(
      L"Vexmora Voxalune Setup", [] {}, error));

  listener.Stop();
  EXPECT_FALSE(std::filesystem::exists(RestoreSocketPath(L"Vexmora Voxalune Setup")));
  EXPECT_FALSE(RequestRestore(L"Vexmora Voxalune Setup"));
  EXPECT_EQ(restores.load(), 2);
}

TEST(SingleInstance, ASocketLeftByACopyThatDiedIsReplaced) {
  PrivateRuntime runtime;
  const std::string path = RestoreSocketPath(L"Setup");
  // A bound socket file whose owner is gone.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(path));

  std::atomic<int> restores{0};
  CRestoreListener listener;
  std::string error;
  ASSERT_TRUE(listener.Start(
      L"Setup", [&] { ++restores; }, error))
      << error;
  EXPECT_TRUE(RequestRestore(L"Setup"));
  EXPECT_EQ(restores.load(), 1);
}

TEST(SingleInstance, AClientThatSaysNothingDoesNotBlockTheNextOne) {
  PrivateRuntime runtime;
  std::atomic<int> restores{0};
  CRestoreListener listener;
  std::string error;
  ASSERT_TRUE(listener.Start(
      L"Setup", [&] { ++restores; }, error))
      << error;
  // A silent connection, then a real request: the listener gives up on the first after
  // its read timeout and serves the second.
  const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, RestoreSocketPath(L"Setup").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(RequestRestore(L"Setup", 10000));
  EXPECT_EQ(restores.load(), 1);
  ::close(silent);
}

}  // namespace
