// The analytics client against the scripted HTTPS test server on 127.0.0.1: the posted
// payloads and request fields, the status lines of the log, the country lookup and its
// replies, the wait for a slow lookup and the order of posts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/AnalyticsSettings.h"
#include "common/CountryLookup.h"
#include "common/GA.h"
#include "log/Log.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "tests/analytics/AnalyticsExpect.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using analytics_test::Payload;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testserver::Reply;
using testserver::TestServer;

// These values build the collect address and the lookup token. They are also searched for in the
// log, which must never contain them.
constexpr char kApiSecret[] = "Qw6xKq5PlQa4HkI4jIi6Jb";
constexpr char kLookupSecret[] = "Ab4cQp4lYv9xEs9aO";
// Payload writes this same category into the expected body, so the two texts must match.
constexpr wchar_t kCategory[] = L"Vexmora Voxalune (Windows version)";

// One log for the process (the first set-up wins); each test reads what it added.
const fs::path& LogFile() {
  // The static lambda runs once per process, and the static TempDir keeps the folder until exit.
  // Each fixture only records where the log ended when it started.
  static const fs::path file = [] {
    static TempDir dir;
    InitLog(L"ga.log", platform::Utf8ToWide(dir.str()));
    return dir / "ga.log";
  }();
  return file;
}

class GATest : public ::testing::Test {
 protected:
  // The client's HTTPS layer gets the test server's CA file as an extra trust root, so the trusted
  // certificate is accepted.
  GATest() : m_server(TestServer::Tls::kTrusted) {
    platform::http::SetDefaultExtraCaFile(TestServer::CaFile());
    m_logStart = ReadFileBytes(LogFile()).size();
  }

  // Reads only what was appended since this fixture started, which relies on the shared log only
  // growing.
  std::string Log() const { return ReadFileBytes(LogFile()).substr(m_logStart); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }
  std::wstring CollectUrl() const {
    return platform::Utf8ToWide("https://" + Host() +
                                "/mp/collect?measurement_id=G-TEST000000&api_secret=" + kApiSecret);
  }
  // A client set up as the window's start-up sets it up, with its store in `state`.
  std::unique_ptr<CGA> MakeClient(const std::string& state,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
    // The client gets the same collect URL, category and lookup host and secret as at start-up.
    // `deadline` bounds how long a running lookup may hold events back.
    auto ga = std::make_unique<CGA>(state);
    ga->SetCollectUrl(CollectUrl());
    ga->SetEventCategory(kCategory);
    ga->SetLookupService(Host(), kLookupSecret, deadline);
    return ga;
  }
  std::vector<testserver::Request> Requests(const std::string& path) const {
    return analytics_test::RequestsTo(m_server, path);
  }

  // Members are destroyed in reverse order, so the server stops before the state folder is
  // removed.
  TempDir m_state;
  TestServer m_server;
  std::size_t m_logStart = 0;
};

TEST_F(GATest, PostsThePayloadByteForByteWithItsFieldsAndLogsWithoutSecrets) {
  m_server.Route("/api/tool/ip_info",
                 testserver::Text(R"({"code":1,"data":{"countryCode":"DE"}})"));
  m_server.Route("/mp/collect", testserver::Text("", 204));
  // Runs the lookup synchronously before the event, so the payload carries its country.
  auto ga = MakeClient(m_state.str() + "/");
  ASSERT_FALSE(ga->ClientId().empty());
  ga->FetchIpInfoWithWinHttp();
  EXPECT_EQ(ga->CountryCode(), "DE");
  EXPECT_TRUE(ga->SendOpenDownloader());

  const auto posts = Requests("/mp/collect");
  ASSERT_EQ(posts.size(), 1u);
  const auto& post = posts[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target,
            std::string("/mp/collect?measurement_id=G-TEST000000&api_secret=") + kApiSecret);
  // The body must match Payload byte for byte, including indentation and line breaks.
  EXPECT_EQ(post.body, Payload(ga->ClientId(), "Open_Downloader", "DE"));
  EXPECT_EQ(post.Header("Content-Type"), "application/json; charset=utf-8");
  // The declared length must match the body actually received.
  EXPECT_EQ(post.Header("Content-Length"), std::to_string(post.body.size()));
  EXPECT_EQ(post.Header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/80.0.4044.92 Safari/537.36");
  EXPECT_EQ(post.Header("Accept"), "*/*");
  EXPECT_EQ(post.Header("Connection"), "Keep-Alive");
  EXPECT_EQ(post.Header("Accept-Language"), "zh-CN,zh;q=0.9");

  // The lookup request: its path, fields, time stamp and token.
  const auto lookups = Requests("/api/tool/ip_info");
  ASSERT_EQ(lookups.size(), 1u);
  const auto& lookup = lookups[0];
  EXPECT_EQ(lookup.method, "GET");
  EXPECT_EQ(lookup.Header("User-Agent"), kLookupUserAgent);
  EXPECT_EQ(lookup.Header("Content-Type"), "application/x-www-form-urlencoded");
  // The stamp is ten digits, as LookupTimeStamp yields. The token may also match the next second,
  // so crossing a second boundary between stamp and token does not fail the test.
  const std::string stime = lookup.Header("stime");
  ASSERT_TRUE(std::regex_match(stime, std::regex("[0-9]{10}"))) << stime;
  const std::string token = lookup.Header("token");
  const std::int64_t seconds = std::stoll(stime);
  EXPECT_TRUE(token == LookupToken(seconds, kLookupSecret) ||
              token == LookupToken(seconds + 1, kLookupSecret))
      << token;

  const std::string log = Log();
  const std::string url = platform::WideToUtf8(CollectUrl());
  // The secret is the last query value, so cutting its length off the end gives the form
  // WithoutQueryValue logs.
  const std::string logged = url.substr(0, url.size() - std::string(kApiSecret).size());
  // The payload's own line breaks are escaped: a record is one line.
  std::string body;
  for (const char c : post.body) {
    body += c == '\n' ? std::string("\\x0a") : std::string(1, c);
  }
  const std::vector<std::string> lines = {
      "tran code guid:" + ga->ClientId() + "\n",
      "request url: " + logged + "\n",
      "request info: " + body + "\n",
      "request ret Code: 204\n",
  };
  // Each search starts after the previous match, so the lines must appear in this order, not
  // merely somewhere.
  std::size_t at = 0;
  for (const auto& line : lines) {
    const auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found + line.size();
  }
  // Neither secret nor the computed token may appear anywhere in what this test logged.
  for (const std::string& secret : {std::string(kApiSecret), std::string(kLookupSecret), token}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(GATest, StatusLineForEachOutcome) {
  // A server started and stopped at once leaves a port nothing listens on, which gives the
  // unreachable case.
  TestServer closed(TestServer::Tls::kTrusted);
  const std::string closedHost = "127.0.0.1:" + std::to_string(closed.Port());
  closed.Stop();
  struct Case {
    const char* name;
    Reply reply;
    bool reachable;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"204", testserver::Text("", 204), true, "request ret Code: 204\n"},
      {"404", testserver::Text("no", 404), true, "request ret Code: 404\n"},
      {"500 with a page", testserver::Text("oops", 500), true, "request ret Code: 500\n"},
      {"unreachable", {}, false, "request ret Code: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Searching from this offset keeps earlier cases' status lines from matching.
    const std::size_t before = Log().size();
    m_server.Route("/mp/collect", c.reply);
    auto ga = MakeClient(m_state.str() + "/");
    if (!c.reachable) {
      ga->SetCollectUrl(platform::Utf8ToWide("https://" + closedHost + "/mp/collect?x=1"));
    }
    // The send returns true for every outcome, even 404, 500 and no connection. Only the logged
    // status tells them apart, with 0 when no reply came.
    EXPECT_TRUE(ga->SendStartInstall());
    EXPECT_NE(Log().find(c.line, before), std::string::npos) << Log().substr(before);
  }
}

TEST_F(GATest, AStoreThatCannotBeWrittenStillPostsWithEmptyIdentifiers) {
  m_server.Route("/mp/collect", testserver::Text("", 204));
  // A regular file used as the state folder makes the store unwritable.
  testing_support::WriteFileBytes(m_state / "file", "x");
  auto ga = MakeClient((m_state / "file").string() + "/");
  EXPECT_EQ(ga->ClientId(), "");
  EXPECT_TRUE(ga->SendInstalledSucceed());
  const auto posts = Requests("/mp/collect");
  ASSERT_EQ(posts.size(), 1u);
  // Without an identifier and without a lookup, both the id fields and the country field are empty
  // strings.
  EXPECT_EQ(posts[0].body, Payload("", "Installed_Succeed", ""));
}

TEST_F(GATest, LookupReplies) {
  // Seven-byte chunks sent slowly check that the reply is reassembled before it is parsed.
  auto inPieces = testserver::Text(R"({"data": {"countryCode": "FR", "city": "Lyon"}})");
  inPieces.framing = testserver::Framing::kChunked;
  inPieces.chunkSize = 7;
  inPieces.rateLimit = 200;  // the pieces arrive apart
  std::string large =
      R"({"data":{"countryCode":"NL"},"pad":")" + std::string(kLookupReplyLimit, 'x') + R"("})";
  struct Case {
    const char* name;
    Reply reply;
    const char* country;
    const char* logged;  // the line logged, or null for none
  };
  // The cases show the rules. The HTTP status is ignored, and only a "data" object holding a
  // string countryCode gives a country. A missing or mistyped countryCode, or an empty body, gives
  // "" without a log line.
  const std::vector<Case> cases = {
      {"ok", testserver::Text(R"({"code":1,"data":{"countryCode":"DE"}})"), "DE", nullptr},
      {"status not looked at", testserver::Text(R"({"data":{"countryCode":"IT"}})", 500), "IT",
       nullptr},
      {"in pieces", inPieces, "FR", nullptr},
      {"no data", testserver::Text(R"({"code":1})"), "", "FetchIp: Invalid JSON structure"},
      {"root is an array", testserver::Text(R"([{"data":{}}])"), "",
       "FetchIp: Invalid JSON structure"},
      {"data not an object", testserver::Text(R"({"data":"DE"})"), "",
       "FetchIp: data is not an object"},
      {"no countryCode", testserver::Text(R"({"data":{"city":"Bonn"}})"), "", nullptr},
      {"countryCode not a string", testserver::Text(R"({"data":{"countryCode":49}})"), "", nullptr},
      {"not JSON", testserver::Text("<html>busy</html>"), "", "FetchIp JSON parse error: "},
      {"empty", testserver::Text(""), "", nullptr},
      {"larger than 64 KiB", testserver::Text(large), "", "FetchIp: reply larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = Log().size();
    m_server.Route("/api/tool/ip_info", c.reply);
    auto ga = MakeClient(m_state.str() + "/");
    ga->FetchIpInfoWithWinHttp();
    EXPECT_EQ(ga->CountryCode(), c.country);
    const std::string log = Log().substr(before);
    // Any "FetchIp" text counts, so the cases without a line check that nothing at all was logged
    // about the lookup.
    const bool anyLine = log.find("FetchIp") != std::string::npos;
    if (c.logged == nullptr) {
      EXPECT_FALSE(anyLine) << log;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
  // The parse error line carries RapidJSON's error number.
  EXPECT_TRUE(std::regex_search(Log(), std::regex("FetchIp JSON parse error: [0-9]+\n"))) << Log();
}

// The lookup runs on its own thread. The event is sent while it is running and must wait for it. A
// 1.5 s answer inside a 20 s deadline gives PL; no answer with a 2.5 s deadline posts with an
// empty country.
TEST_F(GATest, EventsWaitForARunningLookupWhichEndsByItsDeadline) {
  struct Case {
    const char* name;
    Reply reply;
    std::chrono::milliseconds deadline;
    const char* country;
  };
  auto late = testserver::Text(R"({"data":{"countryCode":"PL"}})");
  late.headerDelay = std::chrono::milliseconds(1500);
  auto never = testserver::Text(R"({"data":{"countryCode":"PL"}})");
  never.headerDelay = std::chrono::minutes(5);  // held until the server stops
  const std::vector<Case> cases = {{"late answer", late, std::chrono::seconds(20), "PL"},
                                   {"no answer", never, std::chrono::milliseconds(2500), ""}};
  m_server.Route("/mp/collect", testserver::Text("", 204));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.Route("/api/tool/ip_info", c.reply);
    // The fixture's server keeps its record across cases, so counts are taken before each case.
    const std::size_t postsBefore = Requests("/mp/collect").size();
    const std::size_t lookupsBefore = Requests("/api/tool/ip_info").size();
    auto ga = MakeClient(m_state.str() + "/", c.deadline);
    std::thread lookup([&] { ga->FetchIpInfoWithWinHttp(); });
    // The event is posted once the lookup is under way, and waits for its end.
    while (Requests("/api/tool/ip_info").size() == lookupsBefore) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ga->SendOpenDownloader());
    lookup.join();
    const auto posts = Requests("/mp/collect");
    ASSERT_EQ(posts.size(), postsBefore + 1);
    EXPECT_EQ(posts.back().body, Payload(ga->ClientId(), "Open_Downloader", c.country));
  }
}

TEST_F(GATest, PostsLeaveInTheOrderOfTheirTurns) {
  // A 100 ms reply delay means a post sent out of turn would show up in the wrong order.
  auto slow = testserver::Text("", 204);
  slow.headerDelay = std::chrono::milliseconds(100);
  m_server.Route("/mp/collect", slow);
  auto ga = MakeClient(m_state.str() + "/");
  const std::vector<std::string> names = {kEvent_OpenDownloader, kEvent_StartInstall,
                                          kEvent_DownloaderInstalled, kEvent_InstalledSucceed};
  std::vector<CEventOrder::Turn> turns;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Turns are taken in list order before any thread starts, so that order is the expected order
    // of the posts.
    turns.push_back(CGA::TakeTurn());
  }
  // The threads start last turn first.
  std::vector<std::thread> threads;
  // Counts i down from size-1 to 0, without underflowing the unsigned index.
  for (std::size_t i = names.size(); i-- > 0;) {
    threads.emplace_back([&, i, turn = std::move(turns[i])]() mutable {
      ga->SendGACommon(names[i], std::move(turn));
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  const auto posts = Requests("/mp/collect");
  ASSERT_EQ(posts.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(posts[i].body, Payload(ga->ClientId(), names[i], ""));
  }
}

}  // namespace
