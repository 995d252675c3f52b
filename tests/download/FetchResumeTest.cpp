// The command-line front end killed hard in the middle of a large download, again and again,
// and then run to the end: the result is byte-exact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tests/download/GeneratedFile.h"
#include "tests/server/TestServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using dltest::SameAsGenerated;

// Waits (10 s at most) until a run has written a record to OUTPUT.cfg.
void WaitForSavedState(const std::string& output) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit &&
         !(std::filesystem::exists(output + ".cfg") &&
           std::filesystem::file_size(output + ".cfg") > 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(FetchFrontEnd, ResumesAfterHardKills) {
  const std::int64_t size = 256ll * 1024 * 1024;
  testserver::TestServer server;
  auto reply = testserver::Generated(size, 11, true);
  reply.rateLimit = 6 * 1024 * 1024;  // per connection: a few seconds in all
  server.Route("/big.bin", reply);
  testing_support::TempDir dir;
  const std::string output = (dir / "big.bin").string();
  const std::vector<std::string> args = {VEXMORA_FETCH, server.Url("/big.bin"), output};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = testing_support::SpawnQuietly(args);
    ASSERT_GT(pid, 0);
    // Until the run has saved some state, then a little longer.
    WaitForSavedState(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
      break;  // it finished before the kill
    }
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  const auto last = testing_support::RunProcess(args);
  EXPECT_EQ(last.exitCode, 0) << last.out;
  EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(output + ".cfg"));
  EXPECT_TRUE(SameAsGenerated(output, 11, size));
}

// The finished file cannot be moved into place (a folder holds its name): the run fails,
// keeps data and state, and once the folder is gone the next run only moves the file.
TEST(FetchFrontEnd, FailedMoveKeepsTheDownload) {
  testserver::TestServer server;
  server.Route("/small.bin", testserver::Generated(100000, 3, true));
  testing_support::TempDir dir;
  const auto output = dir / "small.bin";
  std::filesystem::create_directories(output / "inside");
  const std::vector<std::string> args = {VEXMORA_FETCH, server.Url("/small.bin"), output.string()};
  const auto failed = testing_support::RunProcess(args);
  EXPECT_EQ(failed.exitCode, 7) << failed.out;
  EXPECT_NE(failed.out.find("vexmora-fetch: failed: cannot write " + output.string()),
            std::string::npos)
      << failed.out;
  EXPECT_TRUE(SameAsGenerated(output.string() + ".tmp", 3, 100000));
  EXPECT_TRUE(std::filesystem::exists(output.string() + ".cfg"));

  std::filesystem::remove_all(output);
  const std::size_t before = server.RequestCount();
  const auto moved = testing_support::RunProcess(args);
  EXPECT_EQ(moved.exitCode, 0) << moved.out;
  EXPECT_TRUE(SameAsGenerated(output, 3, 100000));
  EXPECT_EQ(server.RequestCount(), before + 1) << "only the probe";
}

// Runs the tool until it has saved some state, then stops it as Ctrl+C would; the state
// stays for the next run.
void FetchAndStop(const std::vector<std::string>& args, const std::string& output) {
  const pid_t pid = testing_support::SpawnQuietly(args);
  ASSERT_GT(pid, 0);
  WaitForSavedState(output);
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 5);
}

testserver::Reply Version(std::int64_t size, std::uint64_t seed) {
  auto reply = testserver::Generated(size, seed, true);
  reply.rateLimit = 256 * 1024;
  reply.headers.emplace_back("ETag", "\"v" + std::to_string(seed) + "\"");
  return reply;
}

// A stopped download and a second run that must not resume it as it stands: the file
// changed on the server (same size, another ETag), or OUTPUT is given for another address
// (a file of the same size). The second run ends with exactly the bytes it was asked for.
TEST(FetchFrontEnd, NeverFinishesAMixOfTwoFiles) {
  const std::int64_t size = 8 << 20;
  for (const bool other_address : {false, true}) {
    SCOPED_TRACE(other_address ? "another address" : "changed on the server");
    testserver::TestServer server;
    server.Route("/a.bin", Version(size, 21));
    server.Route("/b.bin", Version(size, 22));
    testing_support::TempDir dir;
    const std::string output = (dir / "out.bin").string();
    FetchAndStop({VEXMORA_FETCH, server.Url("/a.bin"), output}, output);
    if (!other_address) {
      server.Route("/a.bin", Version(size, 22));
    }
    const auto second = testing_support::RunProcess(
        {VEXMORA_FETCH, server.Url(other_address ? "/b.bin" : "/a.bin"), output});
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_TRUE(SameAsGenerated(output, 22, size));
  }
}

// A run started while another one downloads to the same OUTPUT is refused at once with a
// clear message and changes nothing; the first one ends with the exact file.
TEST(FetchFrontEnd, ASecondRunOnTheSameOutputIsRefused) {
  const std::int64_t size = 4 << 20;
  testserver::TestServer server;
  server.Route("/a.bin", Version(size, 23));
  testing_support::TempDir dir;
  const std::string output = (dir / "out.bin").string();
  const pid_t first = testing_support::SpawnQuietly({VEXMORA_FETCH, server.Url("/a.bin"), output});
  ASSERT_GT(first, 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit && server.RequestCount() < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::size_t before = server.RequestCount();
  const auto second = testing_support::RunProcess({VEXMORA_FETCH, server.Url("/a.bin"), output});
  EXPECT_EQ(second.exitCode, 7) << second.out;
  EXPECT_NE(second.out.find("another run is downloading to"), std::string::npos) << second.out;
  int status = 0;
  ::waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameAsGenerated(output, 23, size));
  int probes = 0;
  for (const auto& request : server.Requests()) {
    probes += request.Header("Range") == "bytes=0-" ? 1 : 0;
  }
  EXPECT_EQ(probes, 1) << "the refused run reached the server (" << before << " requests before)";
}

TEST(FetchFrontEnd, ExitStatusNamesTheResult) {
  testserver::TestServer server;
  server.Route("/small.bin", testserver::Generated(100000, 3, true));
  server.Route("/gone", testserver::Text("no", 404));
  // An empty file: its probe is answered 416 with "bytes */0".
  server.Route("/empty", testserver::Generated(0, 3, true));
  testing_support::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {{VEXMORA_FETCH, server.Url("/small.bin"), (dir / "a").string()}, 0, "complete (0)"},
      {{VEXMORA_FETCH, server.Url("/gone"), (dir / "b").string()},
       6,
       "vexmora-fetch: failed: server answered 404 Not found\n"},
      {{VEXMORA_FETCH, server.Url("/empty"), (dir / "e").string()}, 0, "complete (0)"},
      {{VEXMORA_FETCH, "--connections", "0", server.Url("/small.bin"), (dir / "c").string()},
       2,
       "--connections"},
      {{VEXMORA_FETCH, server.Url("/small.bin")}, 2, "usage"},
  };
  for (const Case& c : cases) {
    const auto result = testing_support::RunProcess(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
  }
  EXPECT_TRUE(SameAsGenerated(dir / "a", 3, 100000));
  EXPECT_TRUE(std::filesystem::exists(dir / "e"));
  EXPECT_TRUE(SameAsGenerated(dir / "e", 3, 0));
}

TEST(FetchFrontEnd, LogsOnlyWhenAskedAndNeverBesideItself) {
  testserver::TestServer server;
  server.Route("/small.bin", testserver::Generated(1000, 3, true));
  testing_support::TempDir dir;
  // A copy of the tool in a folder of its own shows whatever it writes beside itself.
  std::filesystem::create_directories(dir / "bin");
  const auto tool = dir / "bin" / "vexmora-fetch";
  std::filesystem::copy_file(VEXMORA_FETCH, tool);
  const std::map<std::string, std::string> env = {{"XDG_STATE_HOME", (dir / "state").string()}};
  auto result = testing_support::RunProcess(
      {tool.string(), server.Url("/small.bin"), (dir / "a").string()}, env);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  result = testing_support::RunProcess(
      {tool.string(), "--log", server.Url("/small.bin"), (dir / "b").string()}, env);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "bin"),
                          std::filesystem::directory_iterator()),
            1);
  const auto log = dir / "state" / "vexmora-fetch" / "vexmora-fetch.log";
  ASSERT_TRUE(std::filesystem::exists(log));
  EXPECT_EQ(std::filesystem::status(log).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string text = testing_support::ReadFileBytes(log);
  EXPECT_NE(text.find("HttpDownload,ret = 0"), std::string::npos) << text;
}

}  // namespace
