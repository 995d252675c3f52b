// The install flow's own requests against the scripted server on 127.0.0.1: where a
// redirect lookup's Location leads, and that none of these requests waits for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Window/InstallRequests.h"
#include "download/HttpDownload.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"

namespace {

using testserver::TestServer;

// Each case pairs a Location value with the address it should resolve to against base, or null
// when it must be refused. For example, "full_setup.exe" replaces only the last segment "setup"
// and gives /lookup/full_setup.exe; "../../../x.exe" cannot climb above the root and ends at
// /x.exe; "?channel=8" keeps the path /lookup/setup and swaps only the query.
TEST(ResolveLocation, RelativeAddressesAgainstTheLookupAndOnlyWebSchemes) {
  const std::string base = "http://dl.example.test:8080/lookup/setup?channel=7";
  struct Case {
    const char* location;
    const char* resolved;  // null: refused
  } cases[] = {
      {"https://cdn.example.test/full.exe?x=1", "https://cdn.example.test/full.exe?x=1"},
      {"HTTP://cdn.example.test/a", "HTTP://cdn.example.test/a"},
      {"/dl/full_setup.exe", "http://dl.example.test:8080/dl/full_setup.exe"},
      {"full_setup.exe", "http://dl.example.test:8080/lookup/full_setup.exe"},
      {"../dl/./x.exe?a=b", "http://dl.example.test:8080/dl/x.exe?a=b"},
      {"../../../x.exe", "http://dl.example.test:8080/x.exe"},
      {"//other.example.test/x.exe", "http://other.example.test/x.exe"},
      {"?channel=8", "http://dl.example.test:8080/lookup/setup?channel=8"},
      {"file:///etc/shadow", nullptr},
      {"FILE:/etc/shadow", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.test/x", nullptr},
      {"--help", nullptr},
      {"-x", nullptr},
      {"http:relative", nullptr},
      {"https://", nullptr},
      {"//", nullptr},
      {"/a b", nullptr},
      {"/a\r\nSet-Cookie: x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Seeding out with a marker shows that a refused Location leaves the caller's string untouched
    // rather than clearing it.
    std::string out = "unchanged";
    // The return value alone must say whether an address was produced.
    EXPECT_EQ(ResolveLocation(base, c.location, out), c.resolved != nullptr) << c.location;
    EXPECT_EQ(out, c.resolved != nullptr ? c.resolved : "unchanged") << c.location;
  }
}

TEST(InstallRequests, ARelativeLocationDownloadsFromTheResolvedAddress) {
  TestServer server;
  // The lookup answers with a path-only Location, so the download below can only reach this server
  // if it is resolved against the lookup's own address.
  server.Route("/lookup/setup", testserver::Redirect(302, "/dl/full_setup.exe"));
  server.Route("/bad/file", testserver::Redirect(302, "file:///etc/shadow"));
  server.Route("/bad/option", testserver::Redirect(302, "--help"));
  server.Route("/dl/full_setup.exe", testserver::Generated(50000, 5, true));
  const std::wstring host = platform::Utf8ToWide("127.0.0.1:" + std::to_string(server.Port()));

  // The paths carry no leading slash while the routes do, so GetRedirectUrl joins host and path
  // itself.
  for (const wchar_t* path : {L"bad/file", L"bad/option"}) {
    std::wstring location = L"http://table.example.test/setup.exe";
    // A refused Location counts as failure, and the alternative address already in location must
    // survive as it was.
    EXPECT_FALSE(GetRedirectUrl(host, path, false, location)) << path;
    EXPECT_EQ(location, L"http://table.example.test/setup.exe");
  }

  std::wstring location = L"http://unused.example.test/";
  ASSERT_TRUE(GetRedirectUrl(host, L"lookup/setup", false, location));
  // Resolving "/dl/full_setup.exe" against the lookup gives exactly the server's own address for
  // that route.
  EXPECT_EQ(location, platform::Utf8ToWide(server.Url("/dl/full_setup.exe")));
  testing_support::TempDir dir;
  DownloadParam param;
  // With two connections the file must still arrive byte for byte, as compared below.
  param.nConnections = 2;
  param.strUrl = location;
  param.strSavePath = platform::Utf8ToWide((dir / "full_setup.exe").string());
  EXPECT_TRUE(HttpDownloadFile(&param, nullptr, nullptr));
  EXPECT_EQ(testing_support::ReadFileBytes(dir / "full_setup.exe"),
            testserver::GeneratedBytes(5, 0, 50000));
}

// The reply is about 460 bytes, with 400 bytes of padding plus the status and headers, at 4 bytes
// a second, so sending all of it would take close to two minutes.
TEST(InstallRequests, TricklingServersEndAtTheDeadline) {
  TestServer server;
  // A few bytes a second, never idle long enough for the idle timeouts.
  testserver::Reply slow;
  slow.raw = "HTTP/1.1 302 Found\r\nLocation: /x\r\nX-Pad: " + std::string(400, 'a') +
             "\r\nContent-Length: 0\r\n\r\n";
  slow.rateLimit = 4;
  server.Route("/slow", slow);
  // The deadline setter is process-wide. The checks before the restore below are EXPECTs rather
  // than ASSERTs, so the restore to 30000 ms always runs and later tests see the usual deadline.
  platform::http::SetShortRequestDeadlineMs(1500);
  const std::wstring host = platform::Utf8ToWide("127.0.0.1:" + std::to_string(server.Port()));
  const auto start = std::chrono::steady_clock::now();
  std::wstring location = L"http://table.example.test/setup.exe";
  // No answer within the deadline: the alternative address itself is used.
  EXPECT_TRUE(GetRedirectUrl(host, L"slow", false, location));
  EXPECT_EQ(location, L"http://table.example.test/setup.exe");
  std::string body;
  int status = 0;
  // The small fetch gives up with kFailed instead of waiting for the trickle to finish.
  EXPECT_EQ(FetchSmallFile(platform::Utf8ToWide(server.Url("/slow")), 1024, body, status),
            SmallFetch::kFailed);
  const auto took = std::chrono::steady_clock::now() - start;
  platform::http::SetShortRequestDeadlineMs(30000);
  // Exactly two requests means neither call retried after its deadline.
  EXPECT_EQ(server.RequestCount(), 2u);
  // Bounded by the two deadlines, far from the server's two minutes.
  EXPECT_LT(took, std::chrono::seconds(60));
}

}  // namespace
