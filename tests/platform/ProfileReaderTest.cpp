/*
 * Writes one profile text twice, as UTF-16LE with a byte order mark and as UTF-8, and checks that
 * ReadProfileSection and ReadProfileString give the same results for both. Section and key names
 * match without regard to case. A missing file, a FIFO or a folder reads as an empty section and
 * yields the caller's default value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/ProfileReader.h"
#include "platform/TextConvert.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

// WideToUtf16Le with true puts the FF FE byte order mark first. The bytes are then repacked into a
// std::string, the form WriteFileBytes takes.
std::string Utf16File(std::wstring_view text) {
  const auto bytes = platform::WideToUtf16Le(text, true);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ProfileReader, ReadsSectionsOfBothEncodings) {
  TempDir dir;
  // "[PRODUCT]" and the later "[Product]" both match "product", so STR_D must not appear in the
  // result. Blanks around keys and values are trimmed, an empty value stays as "STR_B=", and "a=b"
  // survives because only the first "=" splits.
  const std::wstring body =
      L"[Other]\r\nX=1\r\n[PRODUCT]\r\n STR_A = Vexmora Voxalune \r\nSTR_B=\r\nSTR_C=a=b\r\n"
      L"[Product]\r\nSTR_D=second\r\n";
  WriteFileBytes(dir / "utf16.ini", Utf16File(body));
  WriteFileBytes(dir / "utf8.ini", platform::WideToUtf8(body));
  for (const char* name : {"utf16.ini", "utf8.ini"}) {
    const std::wstring path = platform::Utf8ToWide((dir / name).string());
    // Section names match case-insensitively; the first matching section is read.
    const auto entries = platform::ReadProfileSection(path, L"product");
    EXPECT_EQ(entries,
              (std::vector<std::wstring>{L"STR_A=Vexmora Voxalune", L"STR_B=", L"STR_C=a=b"}))
        << name;
    // Keys also match case-insensitively, so "str_a" finds STR_A.
    EXPECT_EQ(platform::ReadProfileString(path, L"PRODUCT", L"str_a", L"x"), L"Vexmora Voxalune");
    // A key that exists with an empty value returns "", not the default. Only a key that is absent
    // returns "x".
    EXPECT_EQ(platform::ReadProfileString(path, L"PRODUCT", L"STR_B", L"x"), L"");
    EXPECT_EQ(platform::ReadProfileString(path, L"PRODUCT", L"missing", L"x"), L"x");
  }
  // A file that does not exist gives an empty section list and the default string, not an error.
  EXPECT_TRUE(platform::ReadProfileSection(L"/nonexistent/file.ini", L"PRODUCT").empty());
  EXPECT_EQ(platform::ReadProfileString(L"/nonexistent/file.ini", L"A", L"B", L"d"), L"d");
}

// A FIFO or a folder under a profile's name reads as a missing profile, at once: the read
// never waits for a writer that does not come.
TEST(ProfileReader, WhatIsNoRegularFileReadsAsMissing) {
  TempDir dir;
  // The FIFO has no writer. A plain open() for reading would block on it, so the read must detect
  // it without opening it that way.
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.ini");
  for (const char* name : {"fifo.ini", "folder.ini"}) {
    const std::wstring path = platform::Utf8ToWide((dir / name).string());
    EXPECT_TRUE(platform::ReadProfileSection(path, L"PRODUCT").empty()) << name;
    EXPECT_EQ(platform::ReadProfileString(path, L"PRODUCT", L"STR_A", L"d"), L"d") << name;
  }
}

}  // namespace
