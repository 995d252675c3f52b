/*
 * Packs a folder into a zip with CreateZipFromFolder and checks that ExtractZip restores
 * byte-identical files, that packing the same input twice gives the same archive, and that damaged
 * archives give an error or exactly the original content. It also checks that packing refuses a
 * file above kMaxZipEntrySize. Archives built directly with minizip check that entry names which
 * escape the target folder are refused.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>

#include "platform/ZipArchive.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::vector<std::uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST(ZipArchive, PackedFolderUnpacksToTheSameFiles) {
  TempDir dir;
  std::string binary;
  // This builds 70000 bytes, more than 64 KiB, from a varied pattern.
  for (int i = 0; i < 70000; ++i) {
    binary.push_back(static_cast<char>((i * 7919) >> 3));
  }
  const std::pair<const char*, std::string> files[] = {
      {"a.xml", "<Window/>"}, {"img/logo.png", binary}, {"img/deep/empty.ini", ""}};
  for (const auto& [name, content] : files) {
    std::filesystem::create_directories((dir / "in" / name).parent_path());
    WriteFileBytes(dir / "in" / name, content);
  }
  std::string error;
  const std::string zip = (dir / "a.zip").string();
  ASSERT_TRUE(platform::CreateZipFromFolder((dir / "in").string(), zip, error)) << error;
  const auto archive = Bytes(ReadFileBytes(zip));
  ASSERT_TRUE(platform::ExtractZip(archive, (dir / "out").string(), error)) << error;
  for (const auto& [name, content] : files) {
    EXPECT_EQ(ReadFileBytes(dir / "out" / name), content) << name;
  }
  // Equal input gives an equal archive.
  ASSERT_TRUE(platform::CreateZipFromFolder((dir / "in").string(), zip + "2", error)) << error;
  // The two archives must be equal byte for byte, not just unpack to the same files.
  EXPECT_EQ(ReadFileBytes(zip + "2"), ReadFileBytes(zip));

  // Any damaged byte gives a clean error or exactly the packed content, never other bytes:
  // the CRC-32 of every entry is checked.
  for (std::size_t i = 0; i < archive.size(); i += 97) {
    auto bad = archive;
    bad[i] ^= 0x5A;
    std::vector<std::string> seen;
    const bool ok = platform::ForEachZipEntry(
        bad,
        [&](const std::string& name, std::vector<std::uint8_t>& bytes, std::string&) {
          for (const auto& [known, content] : files) {
            if (name == known) {
              EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content) << "byte " << i;
            }
          }
          return true;
        },
        error);
    // Each damaged archive must either pass or leave an error message set.
    EXPECT_TRUE(ok || !error.empty());
  }
  EXPECT_FALSE(platform::ExtractZip(Bytes("not a zip"), (dir / "x").string(), error));
  EXPECT_FALSE(error.empty());
}

// A file larger than an entry may unpack to is refused when packing, not later by the
// reader; the sparse file costs no disk.
TEST(ZipArchive, PackingRefusesAFileLargerThanAnEntry) {
  TempDir dir;
  std::filesystem::create_directories(dir / "in");
  WriteFileBytes(dir / "in" / "big.bin", "x");
  // The file is extended as a sparse file to one byte over the entry limit.
  std::filesystem::resize_file(dir / "in" / "big.bin", platform::kMaxZipEntrySize + 1);
  std::string error;
  const std::string zip = (dir / "a.zip").string();
  EXPECT_FALSE(platform::CreateZipFromFolder((dir / "in").string(), zip, error));
  EXPECT_NE(error.find("larger than a zip entry"), std::string::npos) << error;
  // A refused pack leaves no archive file behind.
  EXPECT_FALSE(std::filesystem::exists(zip));
}

TEST(ZipArchive, EntriesThatLeaveTheFolderAreRefused) {
  TempDir dir;
  // The three names escape the folder by a leading "..", an absolute path, and climbing back past
  // a subfolder.
  for (const char* name : {"../evil.txt", "/etc/evil.txt", "a/../../evil.txt"}) {
    const std::string zipPath = (dir / "evil.zip").string();
    // The archive is written with minizip directly, so the unsafe name is not checked when
    // packing. APPEND_STATUS_CREATE starts a new archive on each pass.
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, "x", 1), ZIP_OK);
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    std::string error;
    EXPECT_FALSE(
        platform::ExtractZip(Bytes(ReadFileBytes(zipPath)), (dir / "out").string(), error));
    EXPECT_NE(error.find("unsafe entry name"), std::string::npos) << name << ": " << error;
    // Nothing may appear next to "out" in the TempDir, where "../evil.txt" would land.
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt"));
  }
}

}  // namespace
