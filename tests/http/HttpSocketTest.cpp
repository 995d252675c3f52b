// CHttpSocket against the scripted test server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/HttpSocket.h"
#include "tests/http/ClientHarness.h"
#include "tests/server/TestServer.h"

using http_test::FetchBuffer;
using http_test::FetchFile;
using http_test::Outcome;
using http_test::RecordingSink;
using testserver::Reply;

namespace {

using HttpSocketTest = http_test::ClientTest;
using http_test::Short;
using http_test::WithoutLength;

// Sends the given bytes as they stand; the table uses it for an oversized field, a head past the
// bound and a body longer than its Content-Length.
Reply Raw(std::string bytes) {
  Reply reply;
  reply.raw = std::move(bytes);
  reply.keepAlive = false;
  return reply;
}

TEST_F(HttpSocketTest, FetchToFileTable) {
  // The absolute-redirect row lands here; the body is 21 bytes, hence "R 21/21".
  m_other.Route("/elsewhere", testserver::Text("from the other server"));
  m_server.Route("/ok", testserver::Text("hello"));
  // Redirects to itself, so following it never ends; the "redirect loop" row expects kHttpErr_Open
  // with status 302.
  m_server.Route("/loop", testserver::Redirect(302, "/loop"));
  // Chunked framing is refused after the head is read, which is why its row keeps status 200 with
  // kHttpErr_BadHeader.
  Reply chunked = testserver::Text("hello");
  chunked.framing = testserver::Framing::kChunked;
  const std::string bigField(6000, 'p');
  // A 404 or 500 that carries a body succeeds and keeps that body, while a 400 fails with
  // kHttpErr_NotFound and leaves no file. The https redirect fails with no error code, status 302
  // and no reports.
  const std::vector<http_test::FileCase> cases = {
      {"ok", testserver::Text("hello"), true, 0, 200, {"R 5/5", "D 5/5"}, "hello"},
      // Without a length the body ends when the server closes.
      {"no length", WithoutLength("hello"), true, 0, 200, {"R 0/5", "D 0/5"}, "hello"},
      {"length 0", testserver::Text(""), true, 0, 200, {"D 0/0"}, ""},
      {"short body",
       Short("0123456789", 4),
       false,
       kHttpErr_Incomplete,
       200,
       {"R 10/4", "F"},
       nullptr},
      {"404 with body",
       testserver::Text("missing", 404),
       true,
       0,
       404,
       {"R 7/7", "D 7/7"},
       "missing"},
      {"400", testserver::Text("bad", 400), false, kHttpErr_NotFound, 400, {"F"}, nullptr},
      {"500 with body", testserver::Text("oops", 500), true, 0, 500, {"R 4/4", "D 4/4"}, "oops"},
      {"302 relative", testserver::Redirect(302, "/ok"), true, 0, 200, {"R 5/5", "D 5/5"}, "hello"},
      {"302 absolute",
       testserver::Redirect(302, m_other.Url("/elsewhere")),
       true,
       0,
       200,
       {"R 21/21", "D 21/21"},
       "from the other server"},
      {"302 to https", testserver::Redirect(302, m_tls.Url("/secure")), false, 0, 302, {}, nullptr},
      {"redirect loop",
       testserver::Redirect(302, "/loop"),
       false,
       kHttpErr_Open,
       302,
       {"F"},
       nullptr},
      // A head longer than one receive is gathered; one past the bound is refused.
      {"long head",
       Raw("HTTP/1.1 200 OK\r\nX-Pad: " + bigField + "\r\nContent-Length: 2\r\n\r\nok"),
       true,
       0,
       200,
       {"R 2/2", "D 2/2"},
       "ok"},
      {"head too long",
       Raw("HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70000, 'p') + "\r\n\r\n"),
       false,
       kHttpErr_BadHeader,
       0,
       {"F"},
       nullptr},
      {"chunked", chunked, false, kHttpErr_BadHeader, 200, {"F"}, nullptr},
  };
  http_test::RunFileCases<CHttpSocket>(m_server, m_dir, cases, [](CHttpSocket& client) {
    EXPECT_EQ(client.ServerAddress(), L"127.0.0.1");
  });
}

TEST_F(HttpSocketTest, SendsItsOwnRequestAndReusesTheConnectionForARelativeRedirect) {
  // The target has no leading slash, so it resolves against /dl/ and becomes /dl/next?x=1.
  m_server.Route("/dl/start", testserver::Redirect(302, "next?x=1"));
  m_server.Route("/dl/next", testserver::Text("done"));
  CHttpSocket client;
  // The custom field lands in sorted order after User-Agent, as the expected text shows.
  client.SetRequestField("X-Channel", "beta");
  const Outcome out = FetchFile(client, m_server.Url("/dl/start"), m_dir / "f.bin");
  EXPECT_TRUE(out.ok);
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].text,
            "GET /dl/next?x=1 HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Accept-Language: zh-CN,zh;q=0.9\r\n"
            "Connection: Keep-Alive\r\n"
            "Host: 127.0.0.1\r\n"
            "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
            "like Gecko) Chrome/80.0.4044.92 Safari/537.36\r\n"
            "X-Channel: beta\r\n"
            "\r\n");
  // The same connection id on both requests shows that the redirect did not open a new connection.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
}

TEST_F(HttpSocketTest, RefusesEveryAddressThatNeedsTls) {
  // Three ways to need TLS: an address on the TLS server, plain http on port 443, and https on its
  // default port.
  for (const std::string& url : {m_tls.Url("/x"), std::string("http://127.0.0.1:443/x"),
                                 std::string("https://127.0.0.1/x")}) {
    SCOPED_TRACE(url);
    CHttpSocket client;
    const Outcome file = FetchFile(client, url, m_dir / "x.bin");
    EXPECT_FALSE(file.ok);
    // The refusal sets no error code and sends no progress reports.
    EXPECT_EQ(file.error, kHttpErr_None);
    EXPECT_EQ(file.reports, std::vector<std::string>{});
    EXPECT_FALSE(FetchBuffer(client, url).ok);
    EXPECT_EQ(client.LastError(), kHttpErr_None);
    EXPECT_EQ(client.ServerAddress(), L"");
  }
  // The TLS server never saw a connection, so the refusal comes before any connect.
  EXPECT_EQ(m_tls.ConnectionCount(), 0);
}

TEST_F(HttpSocketTest, FetchToBufferTable) {
  m_server.Route("/ok", testserver::Text("hello"));
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    int error;
  };
  const std::vector<Case> cases = {
      {"limit", testserver::Generated(kHttpMemoryLimit, 9, false), true, 0},
      {"over limit", testserver::Generated(kHttpMemoryLimit + 1, 9, false), false,
       kHttpErr_TooLarge},
      {"length 0", testserver::Text(""), false, kHttpErr_TooLarge},
      {"no length", WithoutLength("hello"), false, kHttpErr_TooLarge},
      {"short body", Short("0123456789", 4), false, kHttpErr_Incomplete},
      {"longer than announced", Raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"), false,
       kHttpErr_Incomplete},
      {"400", testserver::Text("bad", 400), false, kHttpErr_NotFound},
      {"302 relative", testserver::Redirect(302, "/ok"), true, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string target = "/buffer/" + std::to_string(i);
    m_server.Route(target, c.reply);
    CHttpSocket client;
    const Outcome out = FetchBuffer(client, m_server.Url(target));
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.error, c.error);
    if (c.ok) {
      // Generated rows are rebuilt from the same 9 and size; the other rows are taken to have a
      // negative generatedSize and end at /ok's "hello".
      const std::string& expected =
          c.reply.generatedSize >= 0
              ? testserver::GeneratedBytes(9, 0, static_cast<std::size_t>(c.reply.generatedSize))
              : std::string("hello");
      // EXPECT_TRUE keeps a failure from printing two bodies of up to kHttpMemoryLimit bytes.
      EXPECT_TRUE(out.body == expected);
    } else {
      // FetchBuffer records "buffer left behind" when a failed fetch still returns memory, so an
      // empty body means none was returned.
      EXPECT_EQ(out.body, "");  // no buffer handed over
    }
  }
  // A host that cannot be reached: kHttpErr_Open from the memory fetch, the step's own
  // code from the file fetch.
  CHttpSocket client;
  EXPECT_FALSE(FetchBuffer(client, "http:///x").ok);
  EXPECT_EQ(client.LastError(), kHttpErr_Open);
  EXPECT_FALSE(FetchFile(client, "http:///x", m_dir / "none.bin").ok);
  EXPECT_EQ(client.LastError(), kHttpErr_Resolve);
}

TEST_F(HttpSocketTest, CancelBeforeTheFirstReceiveRemovesTheFile) {
  m_server.Route("/f", testserver::Text("hello"));
  const auto file = m_dir / "f.bin";
  // The file is there before the fetch, so its absence afterwards shows that the cancelled fetch
  // removes it.
  testing_support::WriteFileBytes(file, "old");
  CHttpSocket client;
  RecordingSink sink;
  // The first ShouldStop call already answers true.
  sink.StopAfter(0);
  client.SetProgressSink(&sink, RecordingSink::kUser);
  const std::string url = m_server.Url("/f");
  EXPECT_FALSE(client.FetchToFile(std::wstring(url.begin(), url.end()), file.wstring()));
  EXPECT_EQ(client.LastError(), kHttpErr_Cancelled);
  EXPECT_EQ(sink.Reports(), std::vector<std::string>{"F"});
  // The fetch asks once, reports one failure and stops.
  EXPECT_EQ(sink.Asked(), 1);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HttpSocketTest, StalledServerEndsAfterTheReceiveTimeout) {
  Reply stalled = testserver::Text("0123456789");
  // The server sends 3 of the 10 announced bytes and then goes silent, hence "R 10/3" before "F".
  stalled.stallAfterBodyBytes = 3;
  m_server.Route("/stall", stalled);
  CHttpSocket client;
  const Outcome out = FetchFile(client, m_server.Url("/stall"), m_dir / "stall.bin");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, kHttpErr_Socket);
  EXPECT_EQ(out.reports, (std::vector<std::string>{"R 10/3", "F"}));
  // The partly written file is removed.
  EXPECT_FALSE(out.fileExists);
}

// A server that trickles its head never lets the receive limit fire; the fetch still ends
// at its total limit.
TEST_F(HttpSocketTest, TricklingServerEndsAtTheTotalDeadline) {
  // At 40 bytes a second, 60 s of padding is about 2400 bytes of head; it fails with the same
  // kHttpErr_Socket as a stall and leaves no file.
  m_server.Route("/head", http_test::Trickling(60, false));
  CHttpSocket client;
  const Outcome out = FetchFile(client, m_server.Url("/head"), m_dir / "head.bin");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, kHttpErr_Socket);
  EXPECT_FALSE(out.fileExists);
}

}  // namespace
