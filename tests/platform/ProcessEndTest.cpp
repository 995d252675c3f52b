// The one wait for a child: its exit status, the signal that ended it, and a wait that fails
// never read as a success.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "platform/ProcessEnd.h"

namespace {

TEST(ProcessEnd, ExitSignalAndAFailedWait) {
  const struct {
    const char* name;
    int exitCode;  // -1: the child kills itself
    int code;
    int signal;
    bool succeeded;
  } cases[] = {
      {"exits 0", 0, 0, 0, true},
      {"exits 3", 3, 3, 0, false},
      {"killed", -1, -1, SIGKILL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.exitCode < 0) {
        ::raise(SIGKILL);
      }
      ::_exit(c.exitCode);
    }
    const platform::ProcessEnd end = platform::WaitForChild(pid);
    EXPECT_TRUE(end.known);
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.Succeeded(), c.succeeded);
  }
  // Not a child of this process: nothing is known, and it is no success.
  const platform::ProcessEnd none = platform::WaitForChild(::getpid());
  EXPECT_FALSE(none.known);
  EXPECT_FALSE(none.Succeeded());
}

}  // namespace
