// CWininetHttp against the scripted test server on 127.0.0.1 (plain and TLS with the test CA).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http/WininetHttp.h"
#include "tests/http/ClientHarness.h"
#include "tests/server/TestServer.h"

using http_test::FetchBuffer;
using http_test::FetchFile;
using http_test::Outcome;
using testserver::Reply;

namespace {

using WininetHttpTest = http_test::ClientTest;
using http_test::Short;
using http_test::WithoutLength;

// Compared with CWinHttp, CWininetHttp adds a second report entry beginning with "D" on success
// and an "F" entry on failure. It also keeps status 200 for a reply without a length, and leaves
// the bytes that did arrive in the file when the body is cut.
TEST_F(WininetHttpTest, FetchToFileTable) {
  m_other.Route("/elsewhere", testserver::Text("from the other server"));
  m_tls.Route("/secure", testserver::Text("over tls"));
  m_server.Route("/ok", testserver::Text("hello"));
  const std::vector<http_test::FileCase> cases = {
      {"ok", testserver::Text("hello"), true, 0, 200, {"R 5/5", "D 5/5"}, "hello"},
      {"no length", WithoutLength("hello"), false, kHttpErr_Query, 200, {"F"}, nullptr},
      {"length 0", testserver::Text(""), true, 0, 200, {"D 0/0"}, ""},
      // A cut body fails and leaves what arrived.
      {"short body",
       Short("0123456789", 4),
       false,
       kHttpErr_Incomplete,
       200,
       {"R 10/4", "F"},
       "0123"},
      {"404", testserver::Text("missing", 404), false, kHttpErr_NotFound, 404, {"F"}, nullptr},
      {"400", testserver::Text("bad", 400), true, 0, 400, {"R 3/3", "D 3/3"}, "bad"},
      {"500 with body", testserver::Text("oops", 500), true, 0, 500, {"R 4/4", "D 4/4"}, "oops"},
      {"302 relative", testserver::Redirect(302, "/ok"), true, 0, 200, {"R 5/5", "D 5/5"}, "hello"},
      {"302 absolute",
       testserver::Redirect(302, m_other.Url("/elsewhere")),
       true,
       0,
       200,
       {"R 21/21", "D 21/21"},
       "from the other server"},
      {"302 to https",
       testserver::Redirect(302, m_tls.Url("/secure")),
       true,
       0,
       200,
       {"R 8/8", "D 8/8"},
       "over tls"},
  };
  http_test::RunFileCases<CWininetHttp>(m_server, m_dir, cases);
}

// The folders "a" and "b" do not exist before the fetch, so the client must create them.
TEST_F(WininetHttpTest, FetchToFileCreatesFoldersAndRefusesAnEmptyAddress) {
  m_server.Route("/f", testserver::Text("deep"));
  CWininetHttp client;
  const auto file = m_dir / "a" / "b" / "c.bin";
  const Outcome out = FetchFile(client, m_server.Url("/f"), file);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.body, "deep");

  // An empty address fails with kHttpErr_BadUrl before any traffic: the request count stays at the
  // single /f fetch.
  const Outcome empty = FetchFile(client, "", m_dir / "empty.bin");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.error, kHttpErr_BadUrl);
  // Even this early failure emits exactly one "F" report.
  EXPECT_EQ(empty.reports, std::vector<std::string>{"F"});
  EXPECT_EQ(m_server.RequestCount(), 1u);
}

// This client's Send takes wide strings. The URL is widened by copying each char, which fits the
// ASCII addresses used here.
TEST_F(WininetHttpTest, SendTable) {
  struct Case {
    const char* url;
    int method;
    std::string result;
    int error;
    int status;
  };
  m_server.Route("/get", testserver::Text("body"));
  m_server.Route("/fail", testserver::Text("server says no", 500));
  m_server.Route("/missing", testserver::Text("missing", 404));
  m_server.Route("/short", Short("0123456789", 4));
  m_server.Route("/unsized", WithoutLength("until close"));
  const std::vector<Case> cases = {
      {"/get", kHttpMethod_Get, "body", 0, 200},
      {"/unsized", kHttpMethod_Get, "until close", 0, 200},
      {"/fail", kHttpMethod_Post, "server says no", 0, 500},
      {"/missing", kHttpMethod_Post, "", kHttpErr_NotFound, 404},
      {"/short", kHttpMethod_Get, "", kHttpErr_Incomplete, 200},
      {"", kHttpMethod_Get, "", kHttpErr_BadArgument, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CWininetHttp client;
    // An empty url cell stands for an empty address, which is expected to give
    // kHttpErr_BadArgument and status 0 without contacting the server.
    const std::string url = *c.url == 0 ? std::string() : m_server.Url(c.url);
    EXPECT_EQ(client.Send(std::wstring(url.begin(), url.end()), c.method, "x=1",
                          L"Content-Type: application/x-www-form-urlencoded"),
              c.result);
    EXPECT_EQ(client.LastError(), c.error);
    EXPECT_EQ(client.StatusCode(), c.status);
  }
  // Requests()[0] is the "/get" request of the first case. Only the prefix of its User-Agent is
  // checked.
  EXPECT_EQ(m_server.Requests()[0].Header("User-Agent").substr(0, 11), "Mozilla/5.0");
}

TEST_F(WininetHttpTest, FetchToBufferLimitWithAndWithoutLength) {
  // Chunked framing in 64 KiB chunks means the client sees no Content-Length, so the limit must be
  // enforced while the body is read.
  auto unsized = [](std::int64_t size) {
    Reply reply = testserver::Generated(size, 5, false);
    reply.framing = testserver::Framing::kChunked;
    reply.chunkSize = 64 * 1024;
    return reply;
  };
  m_server.Route("/sized-limit", testserver::Generated(kHttpMemoryLimit, 5, false));
  m_server.Route("/sized-over", testserver::Generated(kHttpMemoryLimit + 1, 5, false));
  m_server.Route("/unsized-limit", unsized(kHttpMemoryLimit));
  m_server.Route("/unsized-over", unsized(kHttpMemoryLimit + 1));
  m_server.Route("/unsized-small", unsized(3));
  m_server.Route("/short", Short("0123456789", 4));
  struct Case {
    const char* target;
    bool ok;
    int error;
    std::size_t size;
  };
  // The limit holds both ways: exactly kHttpMemoryLimit bytes pass and one byte more fails, with
  // or without a declared length.
  for (const Case& c :
       {Case{"/sized-limit", true, 0, kHttpMemoryLimit},
        Case{"/sized-over", false, kHttpErr_TooLarge, 0},
        Case{"/unsized-limit", true, 0, kHttpMemoryLimit},
        Case{"/unsized-over", false, kHttpErr_TooLarge, 0}, Case{"/unsized-small", true, 0, 3},
        Case{"/short", false, kHttpErr_Incomplete, 0}}) {
    SCOPED_TRACE(c.target);
    CWininetHttp client;
    const Outcome out = FetchBuffer(client, m_server.Url(c.target));
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.error, c.error);
    // Failed fetches are expected to return no bytes at all, so their size column is 0.
    EXPECT_EQ(out.body.size(), c.size);
    // Content is compared only for successes. The "|| !c.ok" skips the comparison for failures.
    EXPECT_TRUE(out.body == testserver::GeneratedBytes(5, 0, c.size) || !c.ok);
    EXPECT_EQ(out.reports, std::vector<std::string>{});
  }
}

}  // namespace
