// default_storge: positional 64-bit writes, reads, and failures reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "download/storage.h"
#include "platform/TextConvert.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;

std::wstring wide(const std::filesystem::path& p) {
  return platform::Utf8ToWide(p.string());
}

TEST(DefaultStorage, WritesAtOffsetsPastFourGiBInASparseFile) {
  TempDir dir;
  dl::default_storge storage;
  std::error_code ec;
  storage.open(wide(dir / "data"), ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::int64_t far = (std::int64_t{5} << 30) + 7;
  EXPECT_EQ(storage.write_at("tail", far, 4, ec), 4);
  EXPECT_FALSE(ec);
  EXPECT_EQ(storage.write_at("head", 0, 4, ec), 4);
  EXPECT_EQ(storage.length(ec), far + 4);

  char buf[8] = {};
  EXPECT_EQ(storage.read_at(buf, far, 8, ec), 4);  // the end of the file cuts the read
  EXPECT_EQ(std::string(buf, 4), "tail");
  EXPECT_EQ(storage.read_at(buf, 2, 4, ec), 4);
  EXPECT_EQ(std::string(buf, 4), std::string("ad\0\0", 4));

  storage.truncate(far, ec);
  EXPECT_FALSE(ec);
  EXPECT_EQ(storage.length(ec), far);
  storage.close();
  EXPECT_EQ(std::filesystem::file_size(dir / "data"), static_cast<std::uintmax_t>(far));
}

TEST(DefaultStorage, OpenKeepsContentsAndSequentialAccessMoves) {
  TempDir dir;
  testing_support::WriteFileBytes(dir / "data", "0123456789");
  dl::default_storge storage;
  std::error_code ec;
  storage.open(wide(dir / "data"), ec);
  ASSERT_FALSE(ec);
  char buf[4] = {};
  EXPECT_EQ(storage.read(buf, 4, ec), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(storage.write("AB", 2, ec), 2);
  EXPECT_FALSE(storage.is_end());
  EXPECT_EQ(storage.read(buf, 4, ec), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_TRUE(storage.is_end());
  storage.close();
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "data"), "0123AB6789");
}

TEST(DefaultStorage, FailuresAreReported) {
  TempDir dir;
  dl::default_storge storage;
  std::error_code ec;
  storage.open(wide(dir / "missing-folder" / "data"), ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  EXPECT_EQ(storage.write_at("x", 0, 1, ec), 0);
  EXPECT_TRUE(ec) << "a closed storage must not claim a write";

  // A device that is always full.
  storage.open(L"/dev/full", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(storage.write_at("abcd", 0, 4, ec), 0);
  EXPECT_EQ(ec, std::errc::no_space_on_device);
}

}  // namespace
