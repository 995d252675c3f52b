// The one-time start-up against the resources embedded in this test binary.
#include <gtest/gtest.h>

#include "Window/DuiFrameWnd.h"
#include "platform/TextConvert.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(Environment, UnpacksTheLanguagePackageOverEditedFiles) {
  TempDir programs;
  ::setenv("VEXMORA_PROGRAMS_DIR", programs.str().c_str(), 1);
  ::setenv("LANGUAGE", "de_DE", 1);
  CDuiFrameWnd first;
  first.InitEnvironment();
  const std::filesystem::path work = platform::WideToUtf8(first.WorkDirectory());
  EXPECT_EQ(work.parent_path().parent_path(), programs.path() / "vexmora_down");
  const auto text = work / "language" / "text.ini";
  const std::string shipped = ReadFileBytes(text);
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(first.Language().GetLanguage(), L"German");
  EXPECT_EQ(first.GetWindowTitle(), L"Vexmora Voxalune Setup");

  WriteFileBytes(text, "edited");
  first.InitEnvironment();  // later calls do nothing
  EXPECT_EQ(ReadFileBytes(text), "edited");

  CDuiFrameWnd second;  // the next start unpacks again
  second.InitEnvironment();
  EXPECT_EQ(ReadFileBytes(text), shipped);
  EXPECT_TRUE(std::filesystem::exists(work / "Log" / "vexmora_down.log"));
}

}  // namespace
