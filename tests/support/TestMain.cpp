// The main of every test binary. Before any test runs, the programs folder and the log are
// pointed at a scratch folder, so tests never touch the user's folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string scratch;
  if (std::getenv("VEXMORA_PROGRAMS_DIR") == nullptr) {
    scratch = (std::filesystem::temp_directory_path() / "vxtest-programs-XXXXXX").string();
    if (::mkdtemp(scratch.data()) != nullptr) {
      ::setenv("VEXMORA_PROGRAMS_DIR", scratch.c_str(), 1);
    } else {
      scratch.clear();
    }
  }
  const int result = RUN_ALL_TESTS();
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  return result;
}
