// CWinHttp against the scripted test server on 127.0.0.1 (plain and TLS with the test CA).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "http/WinHttp.h"
#include "platform/http/HttpEnvironment.h"
#include "tests/http/ClientHarness.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"

using http_test::FetchBuffer;
using http_test::FetchFile;
using http_test::Outcome;
using testserver::Reply;
using testserver::TestServer;

namespace {

using WinHttpTest = http_test::ClientTest;
using http_test::Short;
using http_test::WithoutLength;

// Each row pairs a scripted reply with the outcome expected from CWinHttp. The redirect rows
// depend on the routes added just above on m_other, m_tls and m_server. Note which cases fail
// here: a 404 fails but a 400 or 500 succeeds with its body, and a reply without a length fails
// with status 0.
TEST_F(WinHttpTest, FetchToFileTable) {
  m_other.Route("/elsewhere", testserver::Text("from the other server"));
  m_tls.Route("/secure", testserver::Text("over tls"));
  // This route on the TLS server points back at the plain m_server. It is used after the table to
  // show that a redirect from HTTPS to HTTP is not followed.
  m_tls.Route("/down", testserver::Redirect(302, m_server.Url("/ok")));
  m_server.Route("/ok", testserver::Text("hello"));
  const std::vector<http_test::FileCase> cases = {
      {"ok", testserver::Text("hello"), true, 0, 200, {"R 5/5"}, "hello"},
      {"no length", WithoutLength("hello"), false, kHttpErr_Query, 0, {}, nullptr},
      {"length 0", testserver::Text(""), true, 0, 200, {}, ""},
      {"short body", Short("0123456789", 4), false, kHttpErr_Incomplete, 200, {"R 10/4"}, nullptr},
      {"404", testserver::Text("missing", 404), false, kHttpErr_NotFound, 404, {}, nullptr},
      {"400", testserver::Text("bad", 400), true, 0, 400, {"R 3/3"}, "bad"},
      {"500 with body", testserver::Text("oops", 500), true, 0, 500, {"R 4/4"}, "oops"},
      {"302 relative", testserver::Redirect(302, "/ok"), true, 0, 200, {"R 5/5"}, "hello"},
      {"302 absolute",
       testserver::Redirect(302, m_other.Url("/elsewhere")),
       true,
       0,
       200,
       {"R 21/21"},
       "from the other server"},
      {"302 to https",
       testserver::Redirect(302, m_tls.Url("/secure")),
       true,
       0,
       200,
       {"R 8/8"},
       "over tls"},
  };
  // RunFileCases drives every row against m_server, saving into m_dir.
  http_test::RunFileCases<CWinHttp>(m_server, m_dir, cases);
  // A redirect from HTTPS down to HTTP is not followed: the 302 itself is the answer.
  const std::size_t before = m_server.RequestCount();
  CWinHttp client;
  const Outcome down = FetchFile(client, m_tls.Url("/down"), m_dir / "down.bin");
  // The status seen is the redirect's own 302, not the 200 that /ok would give.
  EXPECT_EQ(down.status, 302);
  EXPECT_EQ(m_server.RequestCount(), before);
}

// Each case gets its own route "/send/<index>" and a fresh client, so no reply or error state
// carries over between cases. Send returns the body only when the exchange succeeds: the 404 and
// the cut body both yield "" even though bytes arrived. Unlike the file fetch, Send accepts a
// reply without a length and reads it until the connection closes.
TEST_F(WinHttpTest, SendTable) {
  struct Case {
    const char* name;
    Reply reply;
    int method;
    std::string result;
    int error;
    int status;
  };
  const std::vector<Case> cases = {
      {"get", testserver::Text("body"), kHttpMethod_Get, "body", 0, 200},
      {"no length", WithoutLength("until close"), kHttpMethod_Get, "until close", 0, 200},
      {"500 with body", testserver::Text("server says no", 500), kHttpMethod_Post, "server says no",
       0, 500},
      {"404", testserver::Text("missing", 404), kHttpMethod_Post, "", kHttpErr_NotFound, 404},
      {"short body", Short("0123456789", 4), kHttpMethod_Get, "", kHttpErr_Incomplete, 200},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // For example, the "404" case at index 3 is served from "/send/3".
    const std::string target = "/send/" + std::to_string(i);
    m_server.Route(target, c.reply);
    CWinHttp client;
    EXPECT_EQ(client.Send(m_server.Url(target), c.method, "{}", ""), c.result);
    EXPECT_EQ(client.LastError(), c.error);
    EXPECT_EQ(client.StatusCode(), c.status);
  }
  // No address: the exchange fails at the connection step, before any traffic.
  CWinHttp client;
  EXPECT_EQ(client.Send(std::string_view(), kHttpMethod_Post, "x", ""), "");
  EXPECT_EQ(client.LastError(), kHttpErr_Connect);
}

// The same field is set twice, and the expected request holds only "X-Client: setup", so the first
// value is kept. The exact text also fixes the header order: the default headers first, then
// fields set on the client, then the header lines passed to Send, then Content-Length and the
// body.
TEST_F(WinHttpTest, PostSendsFieldsHeaderLinesAndBody) {
  m_server.Route("/mp/collect", testserver::Text("", 204));
  CWinHttp client;
  client.SetRequestField("X-Client", "setup");
  client.SetRequestField("X-Client", "ignored");
  const std::string body = R"({"events":[{"name":"Open_Downloader"}]})";
  // A 204 has no body, so Send returns an empty string while LastError stays kHttpErr_None.
  EXPECT_EQ(client.Send(m_server.Url("/mp/collect?id=7"), kHttpMethod_Post, body,
                        "Content-Type: application/json"),
            "");
  EXPECT_EQ(client.StatusCode(), 204);
  EXPECT_EQ(client.LastError(), kHttpErr_None);
  // ASSERT stops the test here, so that indexing Requests()[0] below is valid.
  ASSERT_EQ(m_server.RequestCount(), 1u);
  // The Host header carries the port because the test server listens on a non-default one.
  const std::string port = std::to_string(m_server.Port());
  EXPECT_EQ(m_server.Requests()[0].text,
            "POST /mp/collect?id=7 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                port +
                "\r\n"
                "Accept: */*\r\n"
                "Accept-Language: zh-CN,zh;q=0.9\r\n"
                "Connection: Keep-Alive\r\n"
                "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                "like Gecko) Chrome/80.0.4044.92 Safari/537.36\r\n"
                "X-Client: setup\r\n"
                "Content-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(body.size()) +
                "\r\n"
                "\r\n" +
                body);
}

// Exactly kHttpMemoryLimit bytes are accepted and one byte more is refused with kHttpErr_TooLarge.
// The first fetch reuses `client`, while each loop case uses a fresh client.
TEST_F(WinHttpTest, FetchToBufferTakesExactlyTheMemoryLimit) {
  m_server.Route("/limit", testserver::Generated(kHttpMemoryLimit, 3, false));
  m_server.Route("/over", testserver::Generated(kHttpMemoryLimit + 1, 3, false));
  m_server.Route("/empty", testserver::Text(""));
  m_server.Route("/unsized", WithoutLength("abc"));
  m_server.Route("/missing", testserver::Text("missing", 404));
  m_server.Route("/short", Short("0123456789", 4));
  CWinHttp client;
  const Outcome limit = FetchBuffer(client, m_server.Url("/limit"));
  EXPECT_TRUE(limit.ok);
  EXPECT_TRUE(limit.body == testserver::GeneratedBytes(3, 0, kHttpMemoryLimit));
  struct Case {
    const char* target;
    bool ok;
    int error;
  };
  // A path with no route is expected to end as kHttpErr_NotFound, the same as the routed 404.
  for (const Case& c :
       {Case{"/over", false, kHttpErr_TooLarge}, Case{"/empty", true, 0},
        Case{"/unsized", false, kHttpErr_Query}, Case{"/missing", false, kHttpErr_NotFound},
        Case{"/short", false, kHttpErr_Incomplete},
        Case{"/nothing-listens", false, kHttpErr_NotFound}}) {
    SCOPED_TRACE(c.target);
    CWinHttp fresh;
    const Outcome out = FetchBuffer(fresh, m_server.Url(c.target));
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.error, c.error);
    // Every case here ends with an empty body, the failures and the successful empty reply alike.
    EXPECT_EQ(out.body, "");
    // Fetching into a buffer produces no progress reports, whether it succeeds or fails.
    EXPECT_EQ(out.reports, std::vector<std::string>{});
  }
}

TEST_F(WinHttpTest, TlsFollowsTheAddress) {
  m_tls.Route("/x", testserver::Text("secret"));
  m_server.Route("/x", testserver::Text("clear"));
  CWinHttp client;
  // "https://" on a port other than 443 still goes over TLS.
  EXPECT_EQ(client.Send(m_tls.Url("/x"), kHttpMethod_Get, "", ""), "secret");
  // "http://" on port 443 keeps TLS.
  platform::http::SetConnectOverrides({"localhost:443:127.0.0.1:" + std::to_string(m_tls.Port())});
  EXPECT_EQ(client.Send("http://localhost:443/x", kHttpMethod_Get, "", ""), "secret");
  // The next request of the same client decides again from its own address.
  EXPECT_EQ(client.Send(m_server.Url("/x"), kHttpMethod_Get, "", ""), "clear");
  EXPECT_EQ(client.LastError(), kHttpErr_None);
}

TEST_F(WinHttpTest, StalledServerEndsAfterTheReceiveTimeout) {
  Reply stalled = testserver::Text("0123456789");
  // The server sends three body bytes and then stops sending without closing.
  stalled.stallAfterBodyBytes = 3;
  m_server.Route("/stall", stalled);
  Reply silent = testserver::Text("late");
  silent.headerDelay = std::chrono::minutes(5);
  m_server.Route("/silent", silent);
  CWinHttp client;
  // With these limits, the stalled body must end as kHttpErr_Incomplete, and a head held back for
  // five minutes must end as kHttpErr_Open.
  client.SetTimeouts(1000, 1000, 300);
  const Outcome body = FetchFile(client, m_server.Url("/stall"), m_dir / "stall.bin");
  EXPECT_FALSE(body.ok);
  EXPECT_EQ(body.error, kHttpErr_Incomplete);
  // A download that stopped part-way leaves no file behind.
  EXPECT_FALSE(body.fileExists);
  EXPECT_EQ(client.Send(m_server.Url("/silent"), kHttpMethod_Get, "", ""), "");
  // No head ever arrived, so the failure is reported at the open step rather than during the body.
  EXPECT_EQ(client.LastError(), kHttpErr_Open);
}

// The timeouts bound the whole exchange: a server that trickles its head or its body never
// lets an idle limit fire, and still cannot hold a request past their sum.
TEST_F(WinHttpTest, TricklingServerEndsAtTheTotalDeadline) {
  // "/head" trickles its head and "/body" trickles its body. Each has a fresh client below.
  m_server.Route("/head", http_test::Trickling(60, false));
  m_server.Route("/body", http_test::Trickling(60, true));
  for (const char* path : {"/head", "/body"}) {
    CWinHttp client;
    // Three limits of 1000 ms, so by the test's rule each exchange is bounded by their 3000 ms
    // sum.
    client.SetTimeouts(1000, 1000, 1000);
    EXPECT_EQ(client.Send(m_server.Url(path), kHttpMethod_Post, "{}", ""), "") << path;
    // Only that some error is set is checked, not which one.
    EXPECT_NE(client.LastError(), kHttpErr_None) << path;
    // The same client is reused for a buffer fetch after the failed Send, and it must fail too.
    const Outcome buffered = FetchBuffer(client, m_server.Url(path));
    EXPECT_FALSE(buffered.ok) << path;
  }
}

}  // namespace
