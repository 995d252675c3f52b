/*
 * Tests how an installer's progress text becomes a number and then a bar value: the text parsed
 * directly, the same text read back from a file, and the bar value for several download ratios.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>

#include "platform/TextConvert.h"
#include "system/InstallProgress.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Parsing skips leading whitespace, takes an optional sign and the digits up to the first other
// byte, within the first 10 bytes, so "-9999999999" yields -999999999 and "6", NUL, "0" yields 6.
// Every bar case fits ratio + progress * (100 - ratio) / 100 with both clamped to 0..100 and
// rounded down: 90 and 55 give 95.
TEST(InstallProgress, FileContentToBarValue) {
  struct Case {
    std::string content;
    int progress;
    int bar;  // with the download ratio 90
  } cases[] = {
      {"55\n", 55, 95},
      {"55\r\n", 55, 95},
      {"100", 100, 100},
      {"", 0, 90},
      {"0", 0, 90},
      {"abc", 0, 90},
      {"  \t\n42%", 42, 94},
      {"+7", 7, 90},
      {"-5", -5, 90},  // the bar never falls below the download share
      {"-15", -15, 90},
      {"150", 150, 100},  // nor passes 100
      {"99.9", 99, 99},
      {"1234567890123", 1234567890, 100},  // only the first 10 bytes count
      {"          75", 0, 90},             // the digits lie beyond 10 bytes
      {"9999999999", INT_MAX, 100},        // saturates instead of overflowing
      {"-9999999999", -999999999, 90},
      {std::string("6\0"
                   "0",
                   3),
       6, 90},
  };
  TempDir dir;
  const auto file = dir / "temp.progress";
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInstallProgress(c.content), c.progress) << c.content;
    WriteFileBytes(file, c.content);
    // A starting value no case produces, so a read that writes nothing would show.
    int progress = -12345;
    ASSERT_TRUE(ReadInstallProgressFile(platform::Utf8ToWide(file.string()), progress));
    EXPECT_EQ(progress, c.progress) << c.content;
    EXPECT_EQ(InstallBarValue(90, progress), c.bar) << c.content;
  }
}

// Ratios -20 and 120 act as 0 and 100, matching the clamping above.
TEST(InstallProgress, OtherRatios) {
  struct Case {
    int ratio, progress, bar;
  } cases[] = {{0, 37, 37}, {100, 55, 100}, {80, 55, 91},  {90, 19, 91},   {90, 9, 90},
               {0, -5, 0},  {0, 150, 100},  {-20, 50, 50}, {120, 50, 100}, {INT_MIN, INT_MAX, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(InstallBarValue(c.ratio, c.progress), c.bar) << c.ratio << " " << c.progress;
  }
}

// A missing file and a folder fail and keep the caller's 33; the FIFO is the one readable case.
TEST(InstallProgress, UnreadableFileLeavesTheValue) {
  TempDir dir;
  const std::string missing = (dir / "missing.progress").string();
  const std::string fifo = (dir / "fifo.progress").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {missing, dir.str(), fifo}) {
    int progress = 33;
    // A FIFO without a writer opens and reads as empty without blocking.
    const bool read = ReadInstallProgressFile(platform::Utf8ToWide(path), progress);
    if (path == fifo) {
      EXPECT_TRUE(read);
      EXPECT_EQ(progress, 0);
    } else {
      EXPECT_FALSE(read) << path;
      EXPECT_EQ(progress, 33) << path;
    }
  }
}

}  // namespace
