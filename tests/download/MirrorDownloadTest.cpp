// One file from several scripted servers on 127.0.0.1: the primary failing in each way a
// server fails, a mirror that serves another file, every source down, a downgrading mirror,
// healthy sources sharing the work, and a resume from a mirror.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/http_error.h"
#include "download/multi_download.h"
#include "tests/download/DownloadHarness.h"
#include "tests/download/GeneratedFile.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"

namespace {

using dltest::FastSettings;
using dltest::Outcome;
using dltest::RunDownload;
using testing_support::TempDir;
using testserver::Reply;
using testserver::Request;
using testserver::TestServer;

constexpr std::uint64_t kSeed = 11;
constexpr std::int64_t kSize = 600000;

Reply Body(std::int64_t size = kSize) {
  return testserver::Generated(size, kSeed, true);
}

Reply Status(int status) {
  Reply r;
  r.status = status;
  return r;
}

// The bytes a request asks for: "bytes=a-b", or "bytes=a-" up to the end of the file.
std::int64_t AskedBytes(const Request& r, std::int64_t size) {
  const std::string value = r.Header("Range");
  if (value.rfind("bytes=", 0) != 0) {
    return size;
  }
  const auto dash = value.find('-');
  const std::int64_t from = std::stoll(value.substr(6, dash - 6));
  const std::string to = value.substr(dash + 1);
  return (to.empty() ? size - 1 : std::min<std::int64_t>(std::stoll(to), size - 1)) - from + 1;
}

// The bytes of every range request a server received; the open-ended probe, of which one
// range is read, is left out.
std::int64_t AskedBytes(const TestServer& server) {
  std::int64_t sum = 0;
  for (const Request& r : server.Requests()) {
    if (r.Header("Range") != "bytes=0-") {
      sum += AskedBytes(r, kSize);
    }
  }
  return sum;
}

// A port nobody listens on.
std::uint16_t ClosedPort() {
  TestServer gone;
  return gone.Port();
}

std::string ClosedUrl() {
  return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/f";
}

struct MirrorRun {
  TempDir dir;
  boost::asio::io_context io;
  dl::multi_download download{io};
  Outcome outcome;
  bool exact = false;

  MirrorRun(const std::string& primary, std::vector<std::string> mirrors,
            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    dl::download_settings settings = FastSettings(dir);
    settings.mirrors = std::move(mirrors);
    outcome = RunDownload(download, io, primary, settings, {}, limit);
    exact = outcome.complete() && dltest::SameAsGenerated(dir / "file.tmp", kSeed, kSize);
  }
};

// The primary fails before or while it is asked; the mirror serves the whole file.
TEST(MirrorDownload, APrimaryThatFailsLeavesTheFileToTheMirror) {
  const struct {
    const char* name;
    std::function<Reply(const Request&)> primary;  // null: its port is closed
  } cases[] = {
      {"port closed", nullptr},
      {"503 to everything", [](const Request&) { return Status(503); }},
      {"404 to everything", [](const Request&) { return Status(404); }},
      {"ranges answered 503",
       [](const Request& r) { return r.Header("Range") == "bytes=0-" ? Body() : Status(503); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer primary;
    if (c.primary) {
      primary.SetFallback(c.primary);
    }
    TestServer mirror;
    mirror.Route("/f", Body());
    const std::string primaryUrl = c.primary ? primary.Url("/f") : ClosedUrl();
    MirrorRun run(primaryUrl, {mirror.Url("/f")});
    EXPECT_TRUE(run.exact) << run.outcome.failure.message() << run.outcome.start_error.message();
  }
}

// The primary serves a third of the file and then cuts every connection; the rest comes from
// the mirror, and what was written is kept.
TEST(MirrorDownload, APrimaryCutAfterAThirdCompletesFromTheMirrorWithLittleFetchedTwice) {
  TestServer primary;
  auto budget = std::make_shared<std::int64_t>(kSize / 3);
  auto served = std::make_shared<std::int64_t>(0);
  auto mutex = std::make_shared<std::mutex>();
  primary.SetFallback([=](const Request& r) {
    // The probe's open-ended answer is read for one request's worth only.
    const std::int64_t asked = r.Header("Range") == "bytes=0-" ? 32768 : AskedBytes(r, kSize);
    std::lock_guard lock(*mutex);
    const std::int64_t grant = std::min(asked, *budget);
    *budget -= grant;
    *served += grant;
    Reply reply = Body();
    if (grant < asked) {
      reply.dropAfterBodyBytes = grant;
    }
    return reply;
  });
  TestServer mirror;
  mirror.Route("/f", Body());
  MirrorRun run(primary.Url("/f"), {mirror.Url("/f")});
  EXPECT_TRUE(run.exact) << run.outcome.failure.message();
  std::lock_guard lock(*mutex);
  // Most runs spend the whole budget; on a loaded machine the mirror may take the rest of the
  // file before the primary's last granted request arrives, which is as good.
  EXPECT_GT(*served, 32768) << "the primary served no range";
  const std::int64_t fetched = *served + AskedBytes(mirror);
  EXPECT_LE(fetched, kSize + kSize / 10) << "primary " << *served;
  EXPECT_GT(AskedBytes(mirror), 0);
}

// A mirror that serves another size, or another version, is dropped; the primary serves all.
TEST(MirrorDownload, AMirrorThatDisagreesIsDropped) {
  const struct {
    const char* name;
    Reply primary;
    Reply mirror;
  } cases[] = {
      {"another size", Body(), Body(kSize + 10)},
      {"another ETag", Body(), Body()},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another ETag") {
      c.primary.headers.push_back({"ETag", "\"v1\""});
      c.mirror.headers.push_back({"ETag", "\"v2\""});
    }
    TestServer primary;
    primary.Route("/f", c.primary);
    TestServer mirror;
    mirror.Route("/f", c.mirror);
    MirrorRun run(primary.Url("/f"), {mirror.Url("/f")});
    EXPECT_TRUE(run.exact) << run.outcome.failure.message();
    // Tried once per connection at most, then never again.
    EXPECT_GE(mirror.RequestCount(), 1u);
    EXPECT_LE(mirror.RequestCount(), 4u);
  }
}

// No source works: the run fails within its bounds, with the primary's reason.
TEST(MirrorDownload, EverySourceDownFailsWithThePrimarysReason) {
  {
    SCOPED_TRACE("at the probe");
    TestServer mirror;
    mirror.Route("/f", Status(503));
    MirrorRun run(ClosedUrl(), {mirror.Url("/f"), ClosedUrl()});
    EXPECT_TRUE(run.outcome.start_failed());
    EXPECT_EQ(run.outcome.start_error, boost::asio::error::connection_refused);
  }
  {
    SCOPED_TRACE("during the run");
    TestServer primary;
    primary.SetFallback(
        [](const Request& r) { return r.Header("Range") == "bytes=0-" ? Body() : Status(503); });
    TestServer mirror;
    mirror.Route("/f", Status(500));
    dl::download_settings settings;
    TempDir dir;
    settings = FastSettings(dir);
    settings.mirrors = {mirror.Url("/f")};
    settings.max_fruitless_renewals = 2;
    const Outcome outcome = dltest::RunInVirtualTime(primary.Url("/f"), settings);
    EXPECT_FALSE(outcome.complete());
    EXPECT_FALSE(outcome.timed_out);
    // Whichever source failed first, the reason told is the primary's.
    EXPECT_TRUE(dl::is_http_error(outcome.failure, 503)) << outcome.failure.message();
  }
}

TEST(MirrorDownload, APlainMirrorOfAnHttpsPrimaryIsNeverAsked) {
  TestServer primary(TestServer::Tls::kTrusted);
  primary.Route("/f", Body());
  TestServer mirror;
  mirror.Route("/f", Body());
  TempDir dir;
  boost::asio::io_context io;
  dl::multi_download download(io);
  dl::download_settings settings = FastSettings(dir);
  settings.ca_file = TestServer::CaFile();
  settings.mirrors = {mirror.Url("/f")};
  const Outcome outcome = RunDownload(download, io, primary.Url("/f"), settings);
  EXPECT_TRUE(outcome.complete());
  EXPECT_EQ(mirror.RequestCount(), 0u);
}

// Healthy sources share the work; a source the primary's record does not name may resume it.
TEST(MirrorDownload, HealthySourcesShareTheWorkAndAResumeMayUseAMirror) {
  // Slow enough for the first run to be stopped halfway.
  Reply slow = Body();
  slow.rateLimit = 100000;
  TestServer primary;
  primary.Route("/f", slow);
  TestServer mirror;
  mirror.Route("/f", slow);
  TempDir dir;
  dl::download_settings settings = FastSettings(dir);
  settings.mirrors = {mirror.Url("/f")};
  {
    boost::asio::io_context io;
    dl::multi_download download(io);
    const Outcome outcome =
        RunDownload(download, io, primary.Url("/f"), settings,
                    [](dl::multi_download& d) { return d.downloaded_bytes() >= kSize / 2; });
    EXPECT_FALSE(outcome.complete());
    EXPECT_GT(mirror.RequestCount(), 0u);
  }
  const std::int64_t primaryBefore = AskedBytes(primary);
  const std::int64_t mirrorBefore = AskedBytes(mirror);
  // The primary is gone now: the second run probes the mirror and resumes the record.
  const std::string primaryUrl = primary.Url("/f");
  primary.Stop();
  boost::asio::io_context io;
  dl::multi_download download(io);
  const Outcome outcome = RunDownload(download, io, primaryUrl, settings);
  EXPECT_TRUE(outcome.complete()) << outcome.failure.message() << outcome.start_error.message();
  EXPECT_TRUE(dltest::SameAsGenerated(dir / "file.tmp", kSeed, kSize));
  EXPECT_EQ(AskedBytes(primary), primaryBefore);
  // What the first run kept is not asked for again.
  EXPECT_LT(AskedBytes(mirror) - mirrorBefore, kSize * 3 / 4);
}

}  // namespace
