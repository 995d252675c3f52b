// Runs a child program and collects its exit status and output (tests only).
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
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

// Starts argv[0] with the arguments, its standard input, output and error on /dev/null, and
// does not wait for it: its pid, or -1 when it could not start.
pid_t SpawnQuietly(const std::vector<std::string>& argv);

// Runs `work` in a forked child that first drops to `uid` (its group the same number, no
// supplementary groups; needs root) and hands back what `work` returned. Empty when the
// child could not drop its rights or ended without an answer. Call it only while the test
// process runs no other threads.
std::optional<std::string> RunInChildAs(uid_t uid, const std::function<std::string()>& work);

}  // namespace testing_support
