// The one-time start-up against the resources embedded in this test binary.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "Window/DuiFrameWnd.h"
#include "platform/TextConvert.h"
#include "system/Folders.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// VEXMORA_PROGRAMS_DIR moves the programs folder into a temporary one, and LANGUAGE selects
// German. The work folder lies two levels below programs/vexmora_down.
TEST(Environment, UnpacksTheLanguagePackageOverEditedFiles) {
  TempDir programs;
  const ScopedEnv programsDir("VEXMORA_PROGRAMS_DIR", programs.str());
  const ScopedEnv language("LANGUAGE", "de_DE");
  CDuiFrameWnd first;
  first.InitEnvironment();
  const std::filesystem::path work = platform::WideToUtf8(first.WorkDirectory());
  EXPECT_EQ(work.parent_path().parent_path(), programs.path() / "vexmora_down");
  const auto text = work / "language" / "text.ini";
  const std::string shipped = ReadFileBytes(text);
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(first.Language().GetLanguage(), L"German");
  EXPECT_EQ(first.GetWindowTitle(), L"Vexmora Voxalune Setup");

  // An edit to the unpacked file shows whether a later start-up overwrites it.
  WriteFileBytes(text, "edited");
  first.InitEnvironment();  // later calls do nothing
  EXPECT_EQ(ReadFileBytes(text), "edited");

  CDuiFrameWnd second;  // the next start unpacks again
  second.InitEnvironment();
  // A new object unpacks the shipped text again, replacing the edit, and the log file exists in
  // the work folder.
  EXPECT_EQ(ReadFileBytes(text), shipped);
  EXPECT_TRUE(std::filesystem::exists(work / "Log" / "vexmora_down.log"));
}

// lstat reports a link's own mode, not its target's.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(Environment, FoldersAndTheLogGetPrivateModesWhateverTheUmask) {
  TempDir programs;
  const ScopedEnv programsDir("VEXMORA_PROGRAMS_DIR", programs.str());
  // With a zero umask, any private mode must come from explicit modes in the code. The old mask is
  // restored right after.
  const mode_t old = ::umask(0);
  CDuiFrameWnd wnd;
  wnd.InitEnvironment();
  ::umask(old);
  ASSERT_EQ(wnd.EnvironmentError(), "");
  const std::filesystem::path work = platform::WideToUtf8(wnd.WorkDirectory());
  // Only the programs folder stays readable by others; the work folder, its log and language
  // folders, and the log are owner-only.
  EXPECT_EQ(ModeOf(programs / "vexmora_down"), 0755u);
  EXPECT_EQ(ModeOf(work), 0700u);
  EXPECT_EQ(ModeOf(work / "Log"), 0700u);
  EXPECT_EQ(ModeOf(work / "Log" / "vexmora_down.log"), 0600u);
  EXPECT_EQ(ModeOf(work / "language"), 0700u);
  EXPECT_EQ(ModeOf(work / "language" / "text.ini"), 0644u);
}

// Each case plants a hostile work folder and expects an error naming the reason. The root-only
// victim file must keep its text and mode.
TEST(Environment, AWorkFolderThatOthersControlIsRefusedBeforeAnythingIsWritten) {
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (nobody == nullptr) {
    GTEST_SKIP() << "needs root and the account 'nobody'";
  }
  TempDir outside;
  const auto victim = outside / "root-only";
  WriteFileBytes(victim, "precious");
  ::chmod(victim.c_str(), 0600);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& work)> plant;
    const char* says;
  } cases[] = {
      {"left writable by everyone, with links planted in it",
       [&](const std::filesystem::path& work) {
         std::filesystem::create_directories(work / "Log");
         ::chmod(work.c_str(), 0777);
         std::filesystem::create_symlink(victim, work / "Log" / "vexmora_down.log");
         // If followed, the language link would make the text file land in `outside`.
         std::filesystem::create_directory_symlink(outside.path(), work / "language");
       },
       "may be written by another user"},
      {"a link planted by another user",
       [&](const std::filesystem::path& work) {
         std::filesystem::create_directories(work.parent_path());
         std::filesystem::create_directory_symlink(outside.path(), work);
         ::lchown(work.c_str(), nobody->pw_uid, nobody->pw_gid);
       },
       "is a symbolic link"},
      {"a folder of another user",
       [&](const std::filesystem::path& work) {
         std::filesystem::create_directories(work);
         std::filesystem::create_symlink(victim, work / "text.ini");
         ::chown(work.c_str(), nobody->pw_uid, nobody->pw_gid);
       },
       "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir programs;
    const ScopedEnv programsDir("VEXMORA_PROGRAMS_DIR", programs.str());
    std::filesystem::path work = platform::WideToUtf8(GetWorkDirectory());
    work = work.parent_path();  // without the trailing "/"
    c.plant(work);
    CDuiFrameWnd wnd;
    wnd.InitEnvironment();
    EXPECT_NE(wnd.EnvironmentError().find(c.says), std::string::npos) << wnd.EnvironmentError();
    EXPECT_EQ(ReadFileBytes(victim), "precious");
    EXPECT_EQ(ModeOf(victim), 0600u);
    // `outside` must hold only the victim, so nothing was written through a planted link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

}  // namespace
