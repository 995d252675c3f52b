/*
 * Tests the file facts: FileExists over files, folders, a FIFO and bad paths; GetFileVersionString
 * over copies of /bin/true given version records through ResourceBundle; OsReleaseProductName on
 * os-release text in its quoting forms; and GetOSProductName on this system.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"
#include "platform/VersionRecord.h"
#include "system/FileFacts.h"
#include "system/SystemInfo.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Paths reach the code under test as wide text converted from UTF-8.
std::wstring W(const std::filesystem::path& p) {
  return platform::Utf8ToWide(p.string());
}

TEST(FileExists, OnlyReadableNonFolders) {
  TempDir dir;
  WriteFileBytes(dir / "file.txt", "x");
  WriteFileBytes(dir / "empty", "");
  // A FIFO with no writer; FileExists must report it without blocking on open.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    bool exists;
  } cases[] = {
      {dir / "file.txt", true},
      {dir / "empty", true},
      {dir / "fifo", true},  // must not wait for a writer
      {dir.path(), false},
      {dir / "missing", false},
      {dir / "file.txt" / "below", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(W(c.path)), c.exists) << c.path;
  }
}

// Writes `record` (none when empty) as the version record of a copy of a small program.
std::filesystem::path ProgramWithRecord(const TempDir& dir, const std::string& name,
                                        const std::string& record) {
  // copy_file fails when the target exists, so every call needs a new name, hence the counter in
  // the test below.
  const auto path = dir / name;
  std::filesystem::copy_file("/bin/true", path);
  // An empty record leaves the copy without any version record.
  if (!record.empty()) {
    platform::ResourceBundle bundle;
    bundle.Set(platform::kResTypeVersion, platform::kVersionRecordId,
               std::vector<std::uint8_t>(record.begin(), record.end()));
    std::string error;
    EXPECT_TRUE(bundle.WriteFile(path.string(), path.string(), error)) << error;
  }
  return path;
}

// A result needs the Translation entry; "3.2" is padded to four parts, while a part above 65535, a
// fifth part or a non-digit gives empty text, as does a missing file.
TEST(GetFileVersionString, ReadsTheFixedVersionWhenTheRecordHasATranslation) {
  constexpr const char* kTranslation = "[VarFileInfo]\nTranslation=040904b0\n";
  struct Case {
    std::string record;
    std::wstring version;
  } cases[] = {
      {std::string("[FixedFileInfo]\nFileVersion=1.0.0.1\n") + kTranslation, L"1.0.0.1"},
      {std::string("[FixedFileInfo]\nFileVersion=5.12.65535.70\n") + kTranslation,
       L"5.12.65535.70"},
      {std::string("[FixedFileInfo]\nFileVersion=3.2\n") + kTranslation, L"3.2.0.0"},
      // A fixed version alone is not enough.
      {"[FixedFileInfo]\nFileVersion=1.0.0.1\n[040904b0]\nFileVersion=1.0.0.1\n", L""},
      {std::string(kTranslation), L""},
      {std::string("[FixedFileInfo]\nFileVersion=65536.0.0.0\n") + kTranslation, L""},
      {std::string("[FixedFileInfo]\nFileVersion=1.2.3.4.5\n") + kTranslation, L""},
      {std::string("[FixedFileInfo]\nFileVersion=1.x.3.4\n") + kTranslation, L""},
      {"", L""},  // no record at all
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const auto path = ProgramWithRecord(dir, "program" + std::to_string(n++), c.record);
    EXPECT_EQ(GetFileVersionString(W(path)), c.version) << c.record;
  }
  EXPECT_EQ(GetFileVersionString(W(dir / "missing")), L"");
}

// PRETTY_NAME wins unless it is empty or commented out, then NAME. Double quotes drop the
// backslash before \" and \$ but keep \n, single quotes keep backslashes, a bare escaped space
// becomes a space, and CR and surrounding spaces are trimmed.
TEST(OsReleaseProductName, PrettyNameElseName) {
  struct Case {
    std::string text;
    std::wstring name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       L"Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted \\ kept'\n", L"Single quoted \\ kept"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$5 \\n\"\n", L"Say \"hi\" $5 \\n"},
      {"PRETTY_NAME=Bare\\ word\r\n", L"Bare word"},
      {"# PRETTY_NAME=\"comment\"\nNAME=Fallback\n", L"Fallback"},
      {"PRETTY_NAME=\"\"\nNAME=\"Named\"\n", L"Named"},
      {"  PRETTY_NAME=\"Indented \u00e9\"  \n", L"Indented \u00e9"},
      {"ID=debian\nVERSION_ID=12\n", L""},
      {"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OsReleaseProductName(c.text), c.name) << c.text;
  }
}

TEST(GetOSProductName, NamesThisSystem) {
  // Without either os-release file there is nothing to name the system by.
  if (!std::filesystem::exists("/etc/os-release") &&
      !std::filesystem::exists("/usr/lib/os-release")) {
    GTEST_SKIP() << "this system has no os-release file";
  }
  EXPECT_FALSE(GetOSProductName().empty());
}

}  // namespace
