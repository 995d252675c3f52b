// vexmora-fetch with several URLs: the mirrors take over from a primary that is down, the
// log tells each source's fate without a secret, and a run with every source down fails with
// the primary's reason; a slow connection leaves its source in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/download/GeneratedFile.h"
#include "tests/server/TestServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using testserver::TestServer;

constexpr std::int64_t kSize = 300000;
constexpr std::uint64_t kSeed = 5;

std::uint16_t ClosedPort() {
  TestServer gone;
  return gone.Port();
}

std::map<std::string, std::string> Environment(const testing_support::TempDir& dir) {
  return {{"XDG_STATE_HOME", (dir / "state").string()},
          {"https_proxy", ""},
          {"http_proxy", ""},
          {"all_proxy", ""},
          {"no_proxy", ""}};
}

TEST(FetchMirrors, APrimaryThatIsDownLeavesTheFileToAMirrorAndTheLogSaysSo) {
  TestServer mirror;
  mirror.Route("/f", testserver::Generated(kSize, kSeed, true));
  testing_support::TempDir dir;
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
  const std::string mirrorAt = "127.0.0.1:" + std::to_string(mirror.Port());
  const auto result = testing_support::RunProcess(
      {VEXMORA_FETCH, "--log", "http://user:primary-secret@" + closed + "/f",
       "http://user:mirror-secret@" + mirrorAt + "/f", (dir / "out").string()},
      Environment(dir));
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_TRUE(dltest::SameAsGenerated(dir / "out", kSeed, kSize));
  const std::string log =
      testing_support::ReadFileBytes(dir / "state" / "vexmora-fetch" / "vexmora-fetch.log");
  EXPECT_NE(log.find("download source http://" + closed + "/f dropped: "), std::string::npos)
      << log;
  EXPECT_NE(log.find("download source http://" + mirrorAt + "/f used"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(result.out.find("secret"), std::string::npos) << result.out;
}

// A connection that is only slower than the others is renewed, but its source stays in use:
// the log drops no source, and the file comes out exact.
TEST(FetchMirrors, ASlowConnectionLeavesItsSourceInUse) {
  constexpr std::int64_t kLarger = 2 << 20;
  TestServer primary;
  primary.SetFallback([](const testserver::Request& r) {
    testserver::Reply reply = testserver::Generated(kLarger, kSeed, true);
    reply.rateLimit = r.connection == 2 ? 2048 : 1 << 20;
    return reply;
  });
  TestServer mirror;
  testserver::Reply paced = testserver::Generated(kLarger, kSeed, true);
  paced.rateLimit = 1 << 20;
  mirror.Route("/f", paced);
  testing_support::TempDir dir;
  const auto result = testing_support::RunProcess(
      {VEXMORA_FETCH, "--log", primary.Url("/f"), mirror.Url("/f"), (dir / "out").string()},
      Environment(dir));
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_TRUE(dltest::SameAsGenerated(dir / "out", kSeed, kLarger));
  const std::string log =
      testing_support::ReadFileBytes(dir / "state" / "vexmora-fetch" / "vexmora-fetch.log");
  EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
  EXPECT_GE(primary.ConnectionCount(), 2) << "the primary never had a second connection";
}

TEST(FetchMirrors, EverySourceDownFailsCleanlyWithThePrimarysReason) {
  TestServer busy;
  busy.Route("/f", testserver::Text("try later", 503));
  testing_support::TempDir dir;
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
  const auto result = testing_support::RunProcess(
      {VEXMORA_FETCH, "http://" + closed + "/f", busy.Url("/f"), (dir / "out").string()},
      Environment(dir));
  EXPECT_EQ(result.exitCode, 4) << result.out;
  EXPECT_NE(result.out.find("vexmora-fetch: failed: connection refused by " + closed),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
