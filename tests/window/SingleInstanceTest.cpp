// The instance name, the instance lock and the restore channel, in one process (flock locks
// of two open files conflict even within a process).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "Window/SingleInstance.h"
#include "platform/ExecutablePath.h"
#include "platform/TextConvert.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Sets (or, with null, removes) an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
      m_old = old;
    }
    value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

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

TEST(SingleInstance, WithoutARuntimeFolderTheTemporaryFolderHoldsPerUserNames) {
  TempDir tmp;
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  std::string error;
  CInstanceLock lock;
  ASSERT_TRUE(lock.Acquire(L"a/b", error)) << error;
  EXPECT_EQ(lock.Path(), tmp.str() + "/a_b-" + std::to_string(::getuid()) + ".lock");
  EXPECT_EQ(RestoreSocketPath(L"T").rfind(tmp.str() + "/vexmora-setup-", 0), 0u);
  CInstanceLock again;
  EXPECT_FALSE(again.Acquire(L"a/b", error));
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
