#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/TextConvert.h"
#include "system/DiskSpace.h"
#include "tests/support/TempDir.h"

namespace {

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

TEST(GetDiskFreeMB, FailureLeavesTheOutputAlone) {
  TempDir dir;
  for (const std::wstring& path : {W(dir / "missing" / "folder"), std::wstring()}) {
    std::uint64_t free = 777;
    EXPECT_FALSE(GetDiskFreeMB(path, free));
    EXPECT_EQ(free, 777u);
  }
}

}  // namespace
