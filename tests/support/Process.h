// Runs a child program and collects its exit status and output (tests only).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exitCode = -1;  // -1 when it could not run or was killed by a signal
  std::string out;    // standard output and standard error, interleaved
};

// Runs argv[0] with the arguments, extra environment variables set on top of ours.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {});

}  // namespace testing_support
