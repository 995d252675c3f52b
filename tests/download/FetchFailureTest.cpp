// Real faults made on 127.0.0.1, each through vexmora-fetch: the one failure line names the
// reason with its host and port or status, and the exit status names its class.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/server/TestServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using testserver::TestServer;

// No proxy of the machine's environment reaches a run.
const std::map<std::string, std::string> kNoProxyEnvironment = {
    {"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"http_proxy", ""}, {"all_proxy", ""},
    {"ALL_PROXY", ""},   {"no_proxy", ""},    {"NO_PROXY", ""}};

// The failure line of a run's output, or empty.
std::string FailureLine(const std::string& out) {
  // The tool's single failure line begins with this prefix.
  const std::string prefix = "vexmora-fetch: failed: ";
  const auto at = out.find(prefix);
  // No prefix in the output means no failure line; an empty string is returned.
  if (at == std::string::npos) {
    return {};
  }
  // Only the first failure line counts. Example: "x\nvexmora-fetch: failed: server answered 404
  // Not found\n" gives "server answered 404 Not found"; with no newline after it, the rest of the
  // output is taken.
  return out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
}

struct Fetched {
  // The tool's exit status.
  int exitCode;
  // The failure line as FailureLine extracts it.
  std::string line;
  // The whole output, streamed with failed expectations.
  std::string out;
};

// The tool is given the CA file of the test servers, then options, the URL and the output path, in
// that order.
Fetched Fetch(std::vector<std::string> options, const std::string& url, const std::string& output) {
  std::vector<std::string> args = {VEXMORA_FETCH, "--ca-file", TestServer::CaFile()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(url);
  args.push_back(output);
  // Proxy variables of the machine are cleared for every run.
  const auto result = testing_support::RunProcess(args, kNoProxyEnvironment);
  return {result.exitCode, FailureLine(result.out), result.out};
}

TEST(FetchFailures, EachFaultSaysWhyAndExitsWithItsClass) {
  TestServer plain;
  plain.Route("/gone", testserver::Text("no such file", 404));
  plain.Route("/busy", testserver::Text("try later", 503));
  TestServer untrusted(TestServer::Tls::kUntrusted);
  TestServer expired(TestServer::Tls::kExpired);
  TestServer trusted(TestServer::Tls::kTrusted);
  trusted.Route("/file.bin", testserver::Generated(100000, 2, true));
  // The scripted server as a proxy that wants credentials for everything.
  TestServer proxy;
  // Every request the proxy gets is answered 407 with an empty body.
  proxy.SetFallback([](const testserver::Request&) { return testserver::Text("", 407); });
  const std::string proxyAt = "127.0.0.1:" + std::to_string(proxy.Port());
  // A port nobody listens on: one of a server that has stopped.
  std::uint16_t closed = 0;
  {
    TestServer gone;
    closed = gone.Port();
  }
  const std::string closedAt = "127.0.0.1:" + std::to_string(closed);
  testing_support::TempDir dir;

  // One fault per row, with the exit status and failure line it must give.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string url;
    // Network faults end with 4, refusals by the server with 6, and local file faults with 7.
    int exitCode;
    std::string line;
  } cases[] = {
      {"closed port", {}, "http://" + closedAt + "/x", 4, "connection refused by " + closedAt},
      {"name in .invalid",
       {},
       "http://no-such-host.invalid/x",
       4,
       "cannot resolve host no-such-host.invalid"},
      {"untrusted certificate",
       {},
       untrusted.Url("/x"),
       4,
       "certificate of 127.0.0.1 is not trusted"},
      {"expired certificate",
       {},
       expired.Url("/x"),
       4,
       "certificate of 127.0.0.1 has expired (check the computer's date)"},
      {"404", {}, plain.Url("/gone"), 6, "server answered 404 Not found"},
      {"503", {}, plain.Url("/busy"), 6, "server answered 503 Service unavailable"},
      {"proxy asks for credentials",
       {"--proxy", "http://" + proxyAt},
       trusted.Url("/file.bin"),
       4,
       "proxy " + proxyAt + " asks for credentials (407)"},
  };
  // Each row writes to its own output path, so no file from an earlier row is left in the way.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = (dir / ("out" + std::to_string(index++))).string();
    const Fetched run = Fetch(c.options, c.url, output);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    EXPECT_EQ(run.line, c.line) << run.out;
    // A failed run leaves no file at the output path.
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  // Nothing but the proxy's 407 reached a server meant to be asked through it.
  EXPECT_EQ(trusted.RequestCount(), 0u);
}

// The output's folder does not exist, so the run fails with exit status 7.
TEST(FetchFailures, LocalFilesThatCannotBeWrittenAreNamed) {
  TestServer server;
  server.Route("/file.bin", testserver::Generated(1 << 20, 4, true));
  testing_support::TempDir dir;
  const std::string missing = (dir / "no-such-folder" / "out.bin").string();
  const Fetched run = Fetch({}, server.Url("/file.bin"), missing);
  EXPECT_EQ(run.exitCode, 7) << run.out;
  // The line names the ".tmp" path, where the data is written first.
  EXPECT_EQ(run.line, "cannot write " + missing + ".tmp: No such file or directory") << run.out;
}

// A file system of 64 KiB cannot take a file of 1 MiB.
TEST(FetchFailures, AFullDiskIsNamedWithTheFile) {
  testing_support::TempDir dir;
  const auto mountPoint = dir / "small";
  std::filesystem::create_directories(mountPoint);
  // The test runs only as root with a 64 KiB tmpfs mounted; otherwise it is skipped.
  if (::geteuid() != 0 ||
      ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
  }
  TestServer server;
  server.Route("/file.bin", testserver::Generated(1 << 20, 5, true));
  const std::string output = (mountPoint / "out.bin").string();
  // Two connections write into the small file system until it is full.
  const Fetched run = Fetch({"--connections", "2"}, server.Url("/file.bin"), output);
  ::umount2(mountPoint.c_str(), MNT_DETACH);
  EXPECT_EQ(run.exitCode, 7) << run.out;
  // As with the missing folder, the line names the ".tmp" file.
  EXPECT_EQ(run.line, "no space left on the device writing " + output + ".tmp") << run.out;
}

}  // namespace
