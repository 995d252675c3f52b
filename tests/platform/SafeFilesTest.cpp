// Folders and files that another user could change, planted for real: as root, the account
// "nobody" plays that other user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/SafeFiles.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::PathTrust;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Returns "nobody" only when running as effective uid 0, because chown to another user needs root.
// Otherwise it returns null and the caller skips.
const passwd* NobodyForRoot() {
  return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
}

// lstat reports a link itself, not its target. The mask keeps the permission bits plus setuid,
// setgid and sticky. If lstat fails, info stays zeroed and 0 is returned.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The umask of the test process, restored on exit.
class Umask {
 public:
  // umask returns the previous mask. It is stored so the destructor can put it back, and copying
  // is deleted so it is put back only once.
  explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
  ~Umask() { ::umask(m_old); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t m_old;
};

TEST(SafeFiles, PlantedFoldersAreRefusedAndNothingIsMadeBelowThem) {
  const passwd* nobody = NobodyForRoot();
  if (nobody == nullptr) {
    GTEST_SKIP() << "needs root and the account 'nobody'";
  }
  TempDir dir;
  // Every planted link points here, so a file appearing in it means a link was followed.
  TempDir outside;  // where a planted link points: must stay empty
  struct Case {
    const char* name;
    // Builds the case's layout under the given folder and returns the path to test.
    std::function<fs::path(const fs::path&)> plant;  // returns the folder to use
    PathTrust asFolder;                              // the folder itself
    PathTrust below;                                 // a folder to make below it
  } cases[] = {
      {"a link planted by another user",
       [&](const fs::path& at) {
         // lchown changes the owner of the link itself, not of the folder it points to.
         fs::create_directory_symlink(outside.path(), at / "link");
         ::lchown((at / "link").c_str(), nobody->pw_uid, nobody->pw_gid);
         return at / "link";
       },
       PathTrust::kLink, PathTrust::kForeignOwner},
      {"a folder of another user",
       [&](const fs::path& at) {
         fs::create_directory(at / "theirs");
         ::chown((at / "theirs").c_str(), nobody->pw_uid, nobody->pw_gid);
         return at / "theirs";
       },
       PathTrust::kForeignOwner, PathTrust::kForeignOwner},
      {"a folder everyone may write",
       [&](const fs::path& at) {
         fs::create_directory(at / "open");
         ::chmod((at / "open").c_str(), 0777);
         return at / "open";
       },
       PathTrust::kWritableByOthers, PathTrust::kWritableByOthers},
      {"our folder below a folder of another user",
       [&](const fs::path& at) {
         // "ours" stays owned by root, but its parent belongs to nobody, and that alone must make
         // both checks refuse.
         fs::create_directories(at / "theirs2" / "ours");
         ::chown((at / "theirs2").c_str(), nobody->pw_uid, nobody->pw_gid);
         return at / "theirs2" / "ours";
       },
       PathTrust::kForeignOwner, PathTrust::kForeignOwner},
      {"a link owned by another user above the folder",
       [&](const fs::path& at) {
         fs::create_directory(at / "real");
         fs::create_directory_symlink(at / "real", at / "via");
         ::lchown((at / "via").c_str(), nobody->pw_uid, nobody->pw_gid);
         // "sub" is never created, so checking it as a folder gives kMissing. Making a folder
         // below it still meets the link owned by nobody on the way and is refused.
         return at / "via" / "sub";
       },
       PathTrust::kMissing, PathTrust::kForeignOwner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = c.plant(dir.path());
    EXPECT_EQ(platform::CheckTrustedFolder(folder.string()), c.asFolder);
    // Every case expects a refusal, and the two checks after it confirm nothing was created,
    // either there or through a link.
    EXPECT_EQ(platform::PrepareFolder((folder / "made").string(), 0700), c.below);
    std::error_code ec;
    EXPECT_FALSE(fs::exists(folder / "made", ec));
    EXPECT_TRUE(fs::is_empty(outside.path()));
  }
  // A sticky folder everyone may write (as /tmp) is fine above ours, not as ours.
  fs::create_directory(dir / "sticky");
  ::chmod((dir / "sticky").c_str(), 01777);
  // With the sticky bit set (01777), a folder everyone may write is accepted as a parent, but the
  // same folder is still refused as the target itself.
  EXPECT_EQ(platform::PrepareFolder((dir / "sticky" / "ours").string(), 0700), PathTrust::kTrusted);
  EXPECT_EQ(platform::CheckTrustedFolder((dir / "sticky").string()), PathTrust::kWritableByOthers);
}

TEST(SafeFiles, FoldersGetTheirModeWhateverTheUmask) {
  TempDir dir;
  // With umask 0, the modes checked below come only from what PrepareFolder sets.
  const Umask open(0);
  // "shared" does not exist yet and is created along the way; it gets the requested 0755 too.
  ASSERT_EQ(platform::PrepareFolder((dir / "shared" / "work").string(), 0755), PathTrust::kTrusted);
  ASSERT_EQ(platform::PrepareFolder((dir / "shared" / "work" / "private").string(), 0700),
            PathTrust::kTrusted);
  EXPECT_EQ(ModeOf(dir / "shared"), 0755u);
  EXPECT_EQ(ModeOf(dir / "shared" / "work"), 0755u);
  EXPECT_EQ(ModeOf(dir / "shared" / "work" / "private"), 0700u);
  // An existing folder of ours keeps its mode.
  ::chmod((dir / "shared").c_str(), 0750);
  // An existing folder of ours passes, and its 0750 is not changed to the requested 0700.
  EXPECT_EQ(platform::PrepareFolder((dir / "shared").string(), 0700), PathTrust::kTrusted);
  EXPECT_EQ(ModeOf(dir / "shared"), 0750u);
}

TEST(SafeFiles, WritesNeverFollowALinkOrReachAnotherName) {
  TempDir dir;
  TempDir outside;
  const fs::path victim = outside / "root-only";
  WriteFileBytes(victim, "precious");
  ::chmod(victim.c_str(), 0600);
  const Umask open(0);

  fs::create_symlink(victim, dir / "via-link");
  // Both a link to an existing file and a dangling link are refused. The dangling one must not
  // create its target.
  EXPECT_EQ(platform::WriteWholeFile((dir / "via-link").string(), "x", 0644), PathTrust::kLink);
  fs::create_symlink(outside / "missing", dir / "dangling");
  EXPECT_EQ(platform::WriteWholeFile((dir / "dangling").string(), "x", 0644), PathTrust::kLink);
  fs::create_hard_link(victim, dir / "hard");
  // A second hard link to the victim is refused, so writing through another name cannot change the
  // victim's contents.
  EXPECT_EQ(platform::WriteWholeFile((dir / "hard").string(), "x", 0644), PathTrust::kHardLinked);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  // A FIFO is refused with kNotFolder, the same result the function gives for anything that is not
  // a plain file.
  EXPECT_EQ(platform::WriteWholeFile((dir / "fifo").string(), "x", 0644), PathTrust::kNotFolder);
  EXPECT_EQ(ReadFileBytes(victim), "precious");
  EXPECT_FALSE(fs::exists(outside / "missing"));
  EXPECT_EQ(ModeOf(victim), 0600u);

  // A plain file is created, or replaced, with exactly the mode asked for.
  EXPECT_EQ(platform::WriteWholeFile((dir / "new").string(), "abc", 0600), PathTrust::kTrusted);
  EXPECT_EQ(ModeOf(dir / "new"), 0600u);
  WriteFileBytes(dir / "old", "longer old text");
  ::chmod((dir / "old").c_str(), 0666);
  // The old file had mode 0666 and longer text. Afterwards it holds exactly "new", with no
  // leftover tail, and mode 0644.
  EXPECT_EQ(platform::WriteWholeFile((dir / "old").string(), "new", 0644), PathTrust::kTrusted);
  EXPECT_EQ(ReadFileBytes(dir / "old"), "new");
  EXPECT_EQ(ModeOf(dir / "old"), 0644u);
}

TEST(SafeFiles, FilesForRootMustBeOutOfReachOfOthers) {
  const passwd* nobody = NobodyForRoot();
  if (nobody == nullptr) {
    GTEST_SKIP() << "needs root and the account 'nobody'";
  }
  TempDir dir;
  fs::create_directories(dir / "product");
  // Makes a script under "product" with the given mode and owner, and group 0.
  const auto file = [&](const char* name, mode_t mode, uid_t owner) {
    const fs::path path = dir / "product" / name;
    WriteFileBytes(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
    ::chown(path.c_str(), owner, 0);
    return path.string();
  };
  EXPECT_EQ(platform::CheckTrustedFile(file("ok", 0755, 0)), PathTrust::kTrusted);
  EXPECT_EQ(platform::CheckTrustedFile(file("everyone", 0777, 0)), PathTrust::kWritableByOthers);
  EXPECT_EQ(platform::CheckTrustedFile(file("theirs", 0755, nobody->pw_uid)),
            PathTrust::kForeignOwner);
  fs::create_symlink(dir / "product" / "ok", dir / "product" / "link");
  EXPECT_EQ(platform::CheckTrustedFile((dir / "product" / "link").string()), PathTrust::kLink);
  ::chown((dir / "product").c_str(), nobody->pw_uid, nobody->pw_gid);
  EXPECT_EQ(platform::CheckTrustedFile((dir / "product" / "ok").string()),
            PathTrust::kForeignOwner);
}

TEST(SafeFiles, BoundedReadsTakeRegularFilesOnly) {
  TempDir dir;
  WriteFileBytes(dir / "small", "12345");
  std::string out;
  // The limit is inclusive: 5 bytes with limit 5 pass, and with limit 4 they give kTooLarge.
  EXPECT_EQ(platform::ReadRegularFile((dir / "small").string(), 5, out),
            platform::ReadLimited::kOk);
  EXPECT_EQ(out, "12345");
  EXPECT_EQ(platform::ReadRegularFile((dir / "small").string(), 4, out),
            platform::ReadLimited::kTooLarge);
  EXPECT_EQ(platform::ReadRegularFile((dir / "missing").string(), 4, out),
            platform::ReadLimited::kCannotOpen);
  // A folder gives kNotRegular rather than kCannotOpen.
  EXPECT_EQ(platform::ReadRegularFile(dir.str(), 4, out), platform::ReadLimited::kNotRegular);
  // A FIFO without a writer: refused at once instead of waiting in open().
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The read runs on its own thread, so a blocking open() cannot hang the test. The main thread
  // waits up to 20 seconds.
  auto read = std::async(std::launch::async, [&] {
    std::string ignored;
    return platform::ReadRegularFile((dir / "fifo").string(), 4, ignored);
  });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "reading a FIFO blocks";
    ::close(::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK));  // let it go
  }
  EXPECT_EQ(read.get(), platform::ReadLimited::kNotRegular);
}

}  // namespace
