// The main of every test binary. Before any test runs, the programs folder, the log and the
// state store are pointed at scratch folders, so tests never touch the user's folders or
// the machine's state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::string> scratch;
  for (const char* variable : {"VEXMORA_PROGRAMS_DIR", "VEXMORA_STATE_DIR"}) {
    if (std::getenv(variable) != nullptr) {
      continue;
    }
    std::string dir = (std::filesystem::temp_directory_path() / "vxtest-XXXXXX").string();
    if (::mkdtemp(dir.data()) != nullptr) {
      ::setenv(variable, dir.c_str(), 1);
      scratch.push_back(dir);
    }
  }
  const int result = RUN_ALL_TESTS();
  for (const std::string& dir : scratch) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return result;
}
