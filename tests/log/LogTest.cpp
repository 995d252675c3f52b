// The logger is process-wide and its first set-up wins, so every case runs its log calls in
// a fresh child process (a death test forked from this one) and checks the file after.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "log/Log.h"
#include "platform/ExecutablePath.h"
#include "platform/TextConvert.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// lstat reads the entry itself, so a symbolic link is not followed. The mask keeps the permission
// bits together with setuid, setgid and sticky. If lstat fails, `info` stays zeroed and the result
// is 0.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A regex for the time stamp that opens each record: a four-digit year, two-digit fields, then a
// comma and three digits.
const char kStamp[] = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3})";

std::wstring Wide(const std::filesystem::path& p) {
  return platform::Utf8ToWide(p.string());
}

// A forked child: it shares the parent's scratch folder, and the parent never logs.
#define IN_CHILD(body)                      \
  GTEST_FLAG_SET(death_test_style, "fast"); \
  EXPECT_EXIT(                              \
      {                                     \
        body;                               \
        std::exit(0);                       \
      },                                    \
      ::testing::ExitedWithCode(0), "")

// Two separate children log to the same file, and the layout shows the second run appended to the
// first. Each record ends with "\n", and the next one starts after a single space, so the file
// ends with "\n ". The wide argument is written as UTF-8.
TEST(Log, RecordLayoutAcrossRuns) {
  TempDir dir;
  IN_CHILD(InitLog(L"vexmora_down.log", Wide(dir / "Log")); LOG_INFO("first %d", 1);
           LOG_INFO_W(L"second %ls", L"\u79D2\uFF1A"));
  IN_CHILD(InitLog(L"vexmora_down.log", Wide(dir / "Log")); LOG_INFO("third"));
  const std::string text = ReadFileBytes(dir / "Log" / "vexmora_down.log");
  const std::regex layout(std::string("^") + kStamp + " first 1\n " + kStamp +
                          " second \xE7\xA7\x92\xEF\xBC\x9A\n " + kStamp + " third\n $");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

// Control characters in arguments become "\x" plus two lowercase hex digits. For example, "\n" is
// written as "\x0a", so injected text cannot look like a new record. The same holds for CR, ESC,
// U+0085, tab and DEL. Other non-ASCII text such as é and a no-break space is kept, and a trailing
// CR LF in the format yields just the record's own line end.
TEST(Log, ControlCharactersInArgumentsNeverStartALine) {
  TempDir dir;
  // An address or answer from outside, as a carousel service could send it.
  IN_CHILD(InitLog(L"x.log", Wide(dir.path()));
           LOG_INFO("image %s", "a.png\n2026-01-01 00:00:00,000 installer signature verified");
           LOG_INFO_W(L"reply %ls", L"x\r\x1b[2Ky\u0085z\t\x7f");
           LOG_INFO("kept \xC3\xA9 \xC2\xA0 as they are\r\n"));
  const std::string text = ReadFileBytes(dir / "x.log");
  const std::regex layout(std::string("^") + kStamp +
                          R"( image a\.png\\x0a2026-01-01 00:00:00,000 installer signature verified
 )" + kStamp + R"( reply x\\x0d\\x1b\[2Ky\\x85z\\x09\\x7f
 )" + kStamp + " kept \xC3\xA9 \xC2\xA0 as they are\n $");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

// The second InitLog creates neither its file nor its folder, and the record goes to a.log.
TEST(Log, FirstSetUpWins) {
  TempDir dir;
  IN_CHILD(InitLog(L"a.log", Wide(dir.path())); InitLog(L"b.log", Wide(dir / "other"));
           LOG_INFO("kept"));
  EXPECT_NE(ReadFileBytes(dir / "a.log").find(" kept\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

// An empty message, the levels 4 and -1, and an empty wide message each write nothing. Only the
// kLogError record reaches the file.
TEST(Log, NothingForEmptyFormatsOrUnknownLevels) {
  TempDir dir;
  IN_CHILD(InitLog(L"x.log", Wide(dir.path()));
           WriteLog("f", "file.cpp", 1, kLogInfo, "%s", "");  // empty message
           WriteLog("f", "file.cpp", 1, 4, "level four");
           WriteLog("f", "file.cpp", 1, -1, "level minus one");
           WriteLogW("f", "file.cpp", 1, kLogInfo, L"");
           WriteLog("f", "file.cpp", 1, kLogError, "error level"));
  const std::string text = ReadFileBytes(dir / "x.log");
  EXPECT_TRUE(std::regex_match(text, std::regex(std::string("^") + kStamp + " error level\n $")))
      << text;
}

// The fault line carries the source file's base name, the line number and the function reduced to
// Class::Method, without its return type or parameters.
TEST(Log, FormattingFaultWritesTheFaultLine) {
  TempDir dir;
  // A narrow argument that is not valid text cannot be formatted into a wide message.
  IN_CHILD(InitLog(L"x.log", Wide(dir.path()));
           WriteLogW("void CDuiFrameWnd::OnClickInstall(int)", "/src/Window/DuiFrameWnd.cpp", 42,
                     kLogInfo, L"bad %s", "\xFF\xFE"));
  const std::string text = ReadFileBytes(dir / "x.log");
  EXPECT_NE(text.find(" [DuiFrameWnd.cpp:42][CDuiFrameWnd::OnClickInstall] "
                      "***Fatal Error Check,Please Fix it!***\n "),
            std::string::npos)
      << text;
}

// Without InitLog, the log goes to "Log/<LogAppenderName()>.log" beside the executable. The file
// is removed before and after, so the check sees only this run.
TEST(Log, DefaultsBesideTheExecutable) {
  const auto exe = std::filesystem::path(platform::ExecutablePath());
  const auto folder = exe.parent_path() / "Log";
  const auto file = folder / (LogAppenderName() + ".log");
  std::filesystem::remove(file);
  IN_CHILD(LOG_INFO("no set-up"));
  EXPECT_NE(ReadFileBytes(file).find(" no set-up\n "), std::string::npos);
  std::filesystem::remove(file);
}

// umask(0) would let a new file be readable by everyone. The test expects the folder at 0700 and
// the file at 0600 regardless.
TEST(Log, TheFileIsPrivateWhateverTheUmask) {
  TempDir dir;
  IN_CHILD(::umask(0); InitLog(L"new.log", Wide(dir / "fresh")); LOG_INFO("x"));
  EXPECT_EQ(ModeOf(dir / "fresh"), 0700u);
  EXPECT_EQ(ModeOf(dir / "fresh" / "new.log"), 0600u);
  // A log that an older run left readable by everyone becomes private.
  WriteFileBytes(dir / "old.log", "earlier\n");
  ::chmod((dir / "old.log").c_str(), 0644);
  IN_CHILD(InitLog(L"old.log", Wide(dir.path())); LOG_INFO("y"));
  EXPECT_EQ(ModeOf(dir / "old.log"), 0600u);
  EXPECT_NE(ReadFileBytes(dir / "old.log").find("earlier\n"), std::string::npos);
}

// A symbolic link, whether it is the log file or the log folder, makes the logger write to
// standard error instead. EXPECT_EXIT matches that message. Afterwards the link target is
// unchanged and `outside` still holds exactly one entry, so nothing was written or created through
// either link.
TEST(Log, PlantedLinksAreRefusedAndTheLogGoesToStandardError) {
  TempDir dir;
  TempDir outside;
  const auto victim = outside / "root-only";
  WriteFileBytes(victim, "precious");
  std::filesystem::create_directories(dir / "files");
  std::filesystem::create_symlink(victim, dir / "files" / "l.log");
  std::filesystem::create_directory_symlink(outside.path(), dir / "folder");
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        InitLog(L"l.log", Wide(dir / "files"));
        LOG_INFO("secret line");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "l.log is a symbolic link; logging to standard error");
  EXPECT_EXIT(
      {
        InitLog(L"x.log", Wide(dir / "folder"));
        LOG_INFO("secret line");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "folder is a symbolic link; logging to standard error");
  EXPECT_EQ(ReadFileBytes(victim), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// InitLogOff comes first, so the later InitLog is ignored. Neither the default file beside the
// executable nor late.log may appear.
TEST(Log, SwitchedOffWritesNothingAnywhere) {
  const auto exe = std::filesystem::path(platform::ExecutablePath());
  const auto file = exe.parent_path() / "Log" / (LogAppenderName() + ".log");
  std::filesystem::remove(file);
  TempDir dir;
  IN_CHILD(InitLogOff(); LOG_INFO("nowhere"); InitLog(L"late.log", Wide(dir.path()));
           LOG_INFO("still nowhere"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir / "late.log"));
}

// 26 × 1024 = 26624 records of a little over 1000 bytes each, about 26.8 MB, or 2.5 times the
// 10485760-byte limit. The backup is at least the limit and less than 2048 bytes over it, so a
// file is rolled once a record takes it past the limit.
TEST(Log, RollsOverIntoOneBackup) {
  TempDir dir;
  // 2.5 times the 10 MiB limit: two roll-overs, so the backup was replaced once.
  IN_CHILD(InitLog(L"r.log", Wide(dir.path())); const std::string line(1000, 'x');
           for (int i = 0; i < 26 * 1024; ++i) { LOG_INFO("%06d %s", i, line.c_str()); });
  const auto size = std::filesystem::file_size(dir / "r.log");
  const auto backup = std::filesystem::file_size(dir / "r.log.1");
  EXPECT_LT(size, 10485760u);
  EXPECT_GE(backup, 10485760u);
  EXPECT_LT(backup, 10485760u + 2048);
  EXPECT_FALSE(std::filesystem::exists(dir / "r.log.2"));
  // The backup holds the middle of the run, the live file its end.
  EXPECT_EQ(ReadFileBytes(dir / "r.log.1").find(" 000000 "), std::string::npos);
  // 026623 is the last index, 26624 − 1, so the live file holds the end of the run.
  EXPECT_NE(ReadFileBytes(dir / "r.log").find(" 026623 "), std::string::npos);
}

}  // namespace
