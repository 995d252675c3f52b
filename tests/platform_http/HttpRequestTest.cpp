// The platform HTTP layer against real servers on 127.0.0.1: nginx for ordinary replies,
// redirections and TLS, a canned peer for the replies nginx will not give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/http/HttpEnvironment.h"
#include "platform/http/HttpError.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/RequestOpener.h"
#include "tests/http_local/CannedPeer.h"
#include "tests/http_local/LocalNginx.h"
#include "tests/support/ScopedEnv.h"

namespace http = platform::http;
using testing_support::CannedPeer;
using testing_support::LocalNginx;

namespace {

struct Outcome {
  bool ok = false;  // sent, response received and the whole body read
  int error = 0;    // the thread's last error when not ok
  int status = 0;
  std::string body;
  std::string contentLength;  // "-" when absent
  std::string url;
};

http::SessionOptions Options(const std::string& caFile = {}) {
  http::SessionOptions options;
  options.extraCaFile = caFile;
  options.timeouts = {5000, 5000, 5000};
  return options;
}

Outcome Fetch(const http::SessionOptions& options, const std::string& host, std::uint16_t port,
              bool secure, const std::string& method, const std::string& target,
              std::string_view body = {}) {
  Outcome out;
  http::SetLastError(0);
  http::HttpConnection connection;
  if (!http::HttpConnection::Open(http::HttpSession(options), host, port, connection)) {
    out.error = http::LastError();
    return out;
  }
  http::HttpRequest request(connection, method, target, secure);
  if (!request.Send(body) || !request.ReceiveResponse()) {
    out.error = http::LastError();
    return out;
  }
  out.status = request.StatusCode();
  out.url = request.EffectiveUrl();
  std::string length;
  out.contentLength = request.QueryHeader("content-length", length) ? length : "-";
  http::SetLastError(0);
  char chunk[1000];
  std::size_t got = 0;
  while (request.Read(chunk, sizeof chunk, got) && got > 0) {
    out.body.append(chunk, got);
  }
  out.ok = http::LastError() == 0;
  out.error = http::LastError();
  return out;
}

class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_nginx.Running());
    m_nginx.Put("file.bin", std::string(3000, 'x') + "end");
    m_nginx.Put("empty.bin", "");
    m_nginx.Put("page.html", "<p>no length</p>");
  }

  testing_support::ScopedNoProxyEnv m_noProxy;
  LocalNginx m_nginx;
};

TEST_F(HttpRequestTest, RepliesOfARealServer) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string body;
    std::string contentLength;
  };
  const Case cases[] = {
      {"GET", "file.bin", 200, std::string(3000, 'x') + "end", "3003"},
      {"HEAD", "file.bin", 200, "", "3003"},
      {"GET", "empty.bin", 200, "", "0"},
      {"GET", "page.html", 200, "<p>no length</p>", "-"},
      {"HEAD", "page.html", 200, "", "-"},
      {"GET", "missing.bin", 404, "", ""},  // a page of nginx's own; its length varies
      {"GET", "moved", 200, std::string(3000, 'x') + "end", "3003"},
  };
  for (const bool secure : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.method) + " " + c.target + (secure ? " over TLS" : ""));
      const Outcome out =
          Fetch(Options(m_nginx.CaFile()), "localhost",
                secure ? m_nginx.TlsPort() : m_nginx.PlainPort(), secure, c.method, c.target);
      ASSERT_TRUE(out.ok) << out.error << " " << http::ErrorText(out.error);
      EXPECT_EQ(out.status, c.status);
      if (c.status == 404) {
        EXPECT_NE(out.body.find("404 Not Found"), std::string::npos);
        continue;
      }
      EXPECT_EQ(out.body, c.body);
      EXPECT_EQ(out.contentLength, c.contentLength);
    }
  }
}

TEST_F(HttpRequestTest, ContentLengthQuery) {
  http::HttpConnection connection;
  ASSERT_TRUE(http::HttpConnection::Open(http::HttpSession(Options()), "127.0.0.1",
                                         m_nginx.PlainPort(), connection));
  for (const auto& [target, expected] :
       {std::pair{"file.bin", std::uint64_t{3003}}, std::pair{"page.html", std::uint64_t{0}}}) {
    http::HttpRequest request(connection, "HEAD", target, false);
    ASSERT_TRUE(request.Send() && request.ReceiveResponse());
    std::uint64_t length = 0;
    EXPECT_EQ(request.QueryContentLength(length), expected != 0) << target;
    EXPECT_EQ(length, expected);
    if (expected == 0) {
      EXPECT_EQ(http::LastError(), http::kHttpError_HeaderNotFound);
    }
  }
}

// A large body read slowly never gathers more than the buffer limit and one transfer chunk.
TEST_F(HttpRequestTest, LargeBodyStreamsWithBoundedMemory) {
  std::string big(8 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>((i * 2654435761u) >> 13);
  }
  m_nginx.Put("big.bin", big);
  http::HttpConnection connection;
  ASSERT_TRUE(http::HttpConnection::Open(http::HttpSession(Options()), "127.0.0.1",
                                         m_nginx.PlainPort(), connection));
  http::HttpRequest request(connection, "GET", "big.bin", false);
  ASSERT_TRUE(request.Send() && request.ReceiveResponse());
  std::string received;
  std::size_t most = 0;
  char chunk[7000];
  for (;;) {
    std::size_t available = 0;
    ASSERT_TRUE(request.QueryDataAvailable(available));
    most = std::max(most, available);
    std::size_t got = 0;
    ASSERT_TRUE(request.Read(chunk, sizeof chunk, got));
    if (got == 0) {
      break;
    }
    received.append(chunk, got);
  }
  EXPECT_TRUE(received == big);
  EXPECT_LE(most, http::HttpRequest::kBodyBufferLimit + 64 * 1024);
}

TEST_F(HttpRequestTest, RedirectPolicy) {
  http::SetConnectOverrides({"localhost:80:127.0.0.1:" + std::to_string(m_nginx.PlainPort())});
  auto never = Options(m_nginx.CaFile());
  never.redirects = http::RedirectPolicy::kNever;
  struct Case {
    const char* name;
    http::SessionOptions options;
    bool secure;
    const char* target;
    int status;  // 0: the request fails
    int error;
  };
  const Case cases[] = {
      {"followed", Options(), false, "moved", 200, 0},
      {"not followed by policy", never, false, "moved", 301, 0},
      {"endless", Options(), false, "loop", 0, http::kHttpError_RedirectFailed},
      {"https down to http", Options(m_nginx.CaFile()), true, "down", 302, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out =
        Fetch(c.options, "localhost", c.secure ? m_nginx.TlsPort() : m_nginx.PlainPort(), c.secure,
              "GET", c.target);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.ok ? 0 : out.error, c.error);
  }
  // The downgrade was handed back, never requested.
  // 2 requests followed, 1 not, 11 in the loop, 1 downgrade.
  const std::string log = m_nginx.AccessLogSince(0, 15);
  EXPECT_NE(log.find("https \"GET /down HTTP/1.1\" 302"), std::string::npos) << log;
  EXPECT_EQ(log.find("http \"GET /file.bin HTTP/1.1\" 200 3003"),
            log.rfind("http \"GET /file.bin HTTP/1.1\" 200 3003"));
}

TEST_F(HttpRequestTest, TlsVerification) {
  const std::string missing = m_nginx.Root().string() + "/no-such-ca.pem";
  m_nginx.Put("not-a-ca.pem", "hello");
  struct Case {
    const char* name;
    std::string caFile;
    std::string host;
    std::uint16_t port;
    int error;
    const char* detail;
  };
  const Case cases[] = {
      {"trusted by the extra CA", m_nginx.CaFile(), "localhost", m_nginx.TlsPort(), 0, ""},
      {"not in the system store", "", "localhost", m_nginx.TlsPort(),
       http::kHttpError_SecureFailure, "certificate"},
      {"CA file missing", missing, "localhost", m_nginx.TlsPort(), http::kHttpError_SecureFailure,
       "cannot read the CA file"},
      {"CA file without certificates", (m_nginx.Root() / "not-a-ca.pem").string(), "localhost",
       m_nginx.TlsPort(), http::kHttpError_SecureFailure, "no certificate"},
      {"plain server", m_nginx.CaFile(), "localhost", m_nginx.PlainPort(),
       http::kHttpError_SecureFailure, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Fetch(Options(c.caFile), c.host, c.port, true, "GET", "file.bin");
    EXPECT_EQ(out.ok ? 0 : out.error, c.error);
    if (c.error != 0) {
      EXPECT_NE(http::ErrorText(out.error).find(c.detail), std::string::npos)
          << http::ErrorText(out.error);
    }
  }
}

TEST_F(HttpRequestTest, TransportFailures) {
  CannedPeer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part", false);
  CannedPeer stallHead("", true);
  CannedPeer stallBody("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome", true);
  CannedPeer garbage("NOT HTTP AT ALL\r\n\r\n", false);
  const std::uint16_t closed = testing_support::FreeLoopbackPort();
  auto quick = Options();
  quick.timeouts.receiveMs = 300;
  struct Case {
    const char* name;
    std::string host;
    std::uint16_t port;
    int error;
    const char* partialBody;
  };
  const Case cases[] = {
      {"refused", "127.0.0.1", closed, http::kHttpError_CannotConnect, ""},
      {"unknown name", "no-such-host.invalid", 80, http::kHttpError_NameNotResolved, ""},
      {"port in the name", "127.0.0.1:8080", 80, http::kHttpError_NameNotResolved, ""},
      {"body cut short", "127.0.0.1", cut.Port(), http::kHttpError_ConnectionError, "only part"},
      {"no reply", "127.0.0.1", stallHead.Port(), http::kHttpError_Timeout, ""},
      {"body stalls", "127.0.0.1", stallBody.Port(), http::kHttpError_Timeout, "some"},
      {"not HTTP", "127.0.0.1", garbage.Port(), http::kHttpError_InvalidServerResponse, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Fetch(quick, c.host, c.port, false, "GET", "x");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.error) << http::ErrorText(out.error);
    EXPECT_EQ(out.body, c.partialBody);
  }
  // The total limit ends a request that the idle limits would let run for ever.
  auto bounded = Options();
  bounded.timeouts = {0, 0, 0, 300};
  const Outcome stalled = Fetch(bounded, "127.0.0.1", stallBody.Port(), false, "GET", "x");
  EXPECT_FALSE(stalled.ok);
  EXPECT_EQ(stalled.error, http::kHttpError_Timeout) << http::ErrorText(stalled.error);
  http::HttpConnection connection;
  EXPECT_FALSE(http::HttpConnection::Open(http::HttpSession(Options()), "", 80, connection));
  EXPECT_EQ(http::LastError(), http::kHttpError_InvalidParameter);
}

TEST_F(HttpRequestTest, RequestCarriesMethodHeadersAndBody) {
  CannedPeer peer("HTTP/1.1 204 No Content\r\n\r\n", false);
  auto options = Options();
  options.userAgent = "vexmora-test/1";
  http::HttpConnection connection;
  ASSERT_TRUE(
      http::HttpConnection::Open(http::HttpSession(options), "127.0.0.1", peer.Port(), connection));
  http::HttpRequest request(connection, "POST", "collect?a=1 b", false);
  ASSERT_TRUE(request.AddHeaders("X-One: 1\r\nX-Two: 2", false));
  ASSERT_TRUE(request.AddHeaders("x-one: replaced\nX-Two: again", true) &&
              request.AddHeaders("X-Two: both", false));
  EXPECT_FALSE(request.AddHeaders("no colon here", false));
  ASSERT_TRUE(request.Send("{\"k\":1}") && request.ReceiveResponse());
  EXPECT_EQ(request.StatusCode(), 204);
  EXPECT_FALSE(request.AddHeaders("X-Late: 1", false));
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& text = requests[0];
  EXPECT_EQ(text.rfind("POST /collect?a=1%20b HTTP/1.1\r\n", 0), 0u) << text;
  for (const char* line :
       {"\r\nUser-Agent: vexmora-test/1\r\n", "\r\nx-one: replaced\r\n", "\r\nX-Two: again\r\n",
        "\r\nX-Two: both\r\n", "\r\nContent-Length: 7\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("X-One: 1"), std::string::npos);
  EXPECT_EQ(text.find("Expect:"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\r\n\r\n{\"k\":1}"));
}

TEST_F(HttpRequestTest, ProxyFromTheEnvironment) {
  CannedPeer proxy("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nproxy", false);
  testing_support::ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
  EXPECT_TRUE(http::SystemUsesProxy());
  // The setup's decision is what a session follows unless it asks for a direct connection.
  const auto viaEnvironment = Options();
  const Outcome proxied = Fetch(viaEnvironment, "origin.example", 80, false, "GET", "file.bin");
  EXPECT_EQ(proxied.body, "proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].rfind("GET http://origin.example/file.bin HTTP/1.1\r\n", 0), 0u)
      << proxy.Requests()[0];
  // A name in the reserved "invalid" domain goes nowhere, not even to the proxy.
  for (const char* name : {"origin.invalid", "ORIGIN.Invalid.", "invalid"}) {
    EXPECT_EQ(Fetch(viaEnvironment, name, 80, false, "GET", "x").error,
              http::kHttpError_NameNotResolved);
  }
  EXPECT_EQ(proxy.Requests().size(), 1u);
  auto directOnly = Options();
  directOnly.proxy = http::ProxyMode::kNone;
  const Outcome direct =
      Fetch(directOnly, "127.0.0.1", m_nginx.PlainPort(), false, "GET", "file.bin");
  EXPECT_EQ(direct.status, 200);
  EXPECT_EQ(proxy.Requests().size(), 1u);
  // The one request opener: the decision by default, direct only when asked by name.
  for (const bool directly : {false, true}) {
    http::RequestPlan plan;
    plan.host = "127.0.0.1";
    plan.port = m_nginx.PlainPort();
    plan.objectName = "file.bin";
    plan.timeouts = {5000, 5000, 5000, 10000};
    plan.extraLines = "X-Opened: yes";
    if (directly) {
      plan.proxy = http::ProxyMode::kNone;
    }
    std::unique_ptr<http::HttpRequest> request;
    ASSERT_EQ(http::OpenRequest(plan, request), http::OpenResult::kOpened);
    ASSERT_TRUE(request->Send() && request->ReceiveResponse());
    EXPECT_EQ(request->StatusCode(), 200);
  }
  ASSERT_EQ(proxy.Requests().size(), 2u);
  EXPECT_EQ(proxy.Requests()[1].rfind(
                "GET http://127.0.0.1:" + std::to_string(m_nginx.PlainPort()) + "/file.bin ", 0),
            0u)
      << proxy.Requests()[1];
  EXPECT_NE(proxy.Requests()[1].find("\r\nX-Opened: yes\r\n"), std::string::npos);
  http::RequestPlan nowhere;
  std::unique_ptr<http::HttpRequest> none;
  EXPECT_EQ(http::OpenRequest(nowhere, none), http::OpenResult::kNoConnection);
  EXPECT_EQ(none, nullptr);
  env.Set(nullptr);
  EXPECT_FALSE(http::SystemUsesProxy());
}

TEST_F(HttpRequestTest, CallsOutOfOrderFail) {
  http::HttpConnection connection;
  ASSERT_TRUE(http::HttpConnection::Open(http::HttpSession(Options()), "127.0.0.1",
                                         m_nginx.PlainPort(), connection));
  http::HttpRequest request(connection, "GET", "file.bin", false);
  std::size_t available = 0;
  std::string value;
  EXPECT_FALSE(request.QueryDataAvailable(available));
  EXPECT_FALSE(request.QueryHeader("Content-Length", value));
  EXPECT_FALSE(request.ReceiveResponse());
  EXPECT_EQ(http::LastError(), http::kHttpError_IncorrectHandleState);
  ASSERT_TRUE(request.Send());
  EXPECT_FALSE(request.Send());
  ASSERT_TRUE(request.ReceiveResponse());
  EXPECT_FALSE(request.ReceiveResponse());
}

TEST(HttpOptions, ProcessWideOptions) {
  std::uint32_t value = 9;
  EXPECT_TRUE(http::SetOption(http::kOption_MaxConnsPerServer, &value, sizeof value, nullptr));
  std::uint32_t size = 0;
  EXPECT_FALSE(http::QueryOption(http::kOption_MaxConnsPerServer, nullptr, &size, nullptr));
  EXPECT_EQ(http::LastError(), http::kHttpError_InsufficientBuffer);
  EXPECT_EQ(size, 4u);
  std::uint32_t read = 0;
  EXPECT_TRUE(http::QueryOption(http::kOption_MaxConnsPerServer, &read, &size, nullptr));
  EXPECT_EQ(read, 9u);
  int handle = 0;
  EXPECT_FALSE(http::QueryOption(http::kOption_MaxConnsPerServer, &read, &size, &handle));
  EXPECT_EQ(http::LastError(), http::kHttpError_IncorrectHandleType);
  EXPECT_FALSE(http::SetOption(5, &value, sizeof value, nullptr));
  EXPECT_EQ(http::LastError(), http::kHttpError_InvalidOption);
}

}  // namespace
