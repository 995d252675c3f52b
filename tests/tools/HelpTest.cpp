// Every tool answers -h and --help with its usage on standard output and exit status 0, and
// a wrong call with its usage and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

TEST(ToolHelp, EveryToolPrintsItsUsageAndSucceeds) {
  std::vector<std::string> tools = {VEXMORA_RC, VEXMORA_SIGN, VEXMORA_FETCH};
#ifdef VEXMORA_SKIN_PREVIEW
  tools.push_back(VEXMORA_SKIN_PREVIEW);
#endif
  for (const std::string& tool : tools) {
    for (const char* option : {"-h", "--help"}) {
      SCOPED_TRACE(tool + " " + option);
      const auto result = testing_support::RunProcess({tool, option});
      EXPECT_EQ(result.exitCode, 0) << result.out;
      EXPECT_EQ(result.out.rfind("usage: ", 0), 0u) << result.out;
    }
    const auto wrong = testing_support::RunProcess({tool, "--no-such-option"});
    EXPECT_EQ(wrong.exitCode, 2) << tool << ": " << wrong.out;
    EXPECT_NE(wrong.out.find("usage: "), std::string::npos) << tool << ": " << wrong.out;
  }
}

}  // namespace
