#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/TextConvert.h"
#include "system/DiskSpace.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::wstring W(const std::filesystem::path& p) {
  return platform::Utf8ToWide(p.string());
}

// A tmpfs of a known size mounted on a scratch folder (root only).
class SmallVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    if (::mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, "size=1536m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    m_mounted = true;
  }
  void TearDown() override {
    if (m_mounted) {
      ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
  }

  TempDir m_dir;
  bool m_mounted = false;
};

TEST_F(SmallVolume, FreeSpaceInWholeMegabytes) {
  std::uint64_t free = 0;
  ASSERT_TRUE(GetDiskFreeMB(W(m_dir.path()), free));
  EXPECT_EQ(free, 1536u);

  // One byte over a megabyte takes two; what is left is cut down to whole megabytes.
  WriteFileBytes(m_dir / "sub" / "data", std::string((1 << 20) + 1, 'x'));
  ASSERT_TRUE(GetDiskFreeMB(W(m_dir / "sub"), free));
  EXPECT_EQ(free, 1534u);
}

// A 256 MiB ext4 file system with 10 % of its blocks reserved for root, mounted through a
// loop device on a scratch folder (root only).
class ReservedBlocksVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "mounting a file system image needs root";
    }
    const char* mkfs = nullptr;
    for (const char* candidate : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"}) {
      if (::access(candidate, X_OK) == 0) {
        mkfs = candidate;
        break;
      }
    }
    if (mkfs == nullptr) {
      GTEST_SKIP() << "mkfs.ext4 (e2fsprogs) is not installed";
    }
    // Users other than root look up the mount point through the scratch folder.
    ASSERT_EQ(::chmod(m_dir.str().c_str(), 0755), 0);
    const std::string image = (m_dir / "volume.img").string();
    std::filesystem::create_directory(m_mount);
    WriteFileBytes(image, "");
    std::filesystem::resize_file(image, 256u << 20);
    const auto made = RunProcess({mkfs, "-q", "-F", "-m", "10", image});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const auto mounted = RunProcess({"/usr/bin/mount", "-o", "loop", image, m_mount.string()});
    if (mounted.exitCode != 0) {
      GTEST_SKIP() << "cannot mount through a loop device here: " << mounted.out;
    }
    m_mounted = true;
  }
  void TearDown() override {
    if (m_mounted) {
      ::umount2(m_mount.c_str(), MNT_DETACH);
    }
  }

  TempDir m_dir;
  std::filesystem::path m_mount = m_dir / "mnt";
  bool m_mounted = false;
};

TEST_F(ReservedBlocksVolume, EachUserGetsTheSpaceItMayFill) {
  struct statvfs info {};
  ASSERT_EQ(::statvfs(m_mount.c_str(), &info), 0);
  const std::uint64_t allMB = info.f_bfree * info.f_frsize >> 20;
  const std::uint64_t userMB = info.f_bavail * info.f_frsize >> 20;
  ASSERT_GE(allMB - userMB, 20u) << "the image has no root reserve";

  std::uint64_t free = 0;
  ASSERT_TRUE(GetDiskFreeMB(W(m_mount), free));
  EXPECT_EQ(free, allMB);  // root may fill its reserve
  // Everyone else may not: asked by a process of "nobody".
  const auto asUser = testing_support::RunInChildAs(65534, [this] {
    std::uint64_t mb = 0;
    return GetDiskFreeMB(W(m_mount), mb) ? std::to_string(mb) : std::string("failed");
  });
  ASSERT_TRUE(asUser.has_value());
  EXPECT_EQ(*asUser, std::to_string(userMB));
}

TEST(GetDiskFreeMB, FailureLeavesTheOutputAlone) {
  TempDir dir;
  for (const std::wstring& path : {W(dir / "missing" / "folder"), std::wstring()}) {
    std::uint64_t free = 777;
    EXPECT_FALSE(GetDiskFreeMB(path, free));
    EXPECT_EQ(free, 777u);
  }
}

}  // namespace
