// The request object against nginx on 127.0.0.1. Its ports are fixed (443 for TLS, 80 in
// clear), so the tests send "localhost:443" and "localhost:80" to nginx's free ports
// through connection overrides, and trust nginx's CA as the extra CA.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "log/Log.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "platform/http/HttpError.h"
#include "tests/http_local/LocalNginx.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tool/ApiError.h"
#include "tool/BaseRequest.h"

namespace http = platform::http;
using testing_support::FreeLoopbackPort;
using testing_support::LocalNginx;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

// The log of this test process; `Since()` returns what was written after construction.
class LogCapture {
 public:
  // Records the log's length at construction, and Since() returns only what came after, so the log
  // must only grow meanwhile. Each call rereads the whole file.
  LogCapture() : m_start(Text().size()) {}
  std::string Since() const { return Text().substr(m_start); }
  static std::string Text() { return ReadFileBytes(Path()); }

 private:
  // The static TempDir and the static flag, set through a comma expression, make InitLog run once
  // per process on first use. Every capture in every test shares that one log file.
  static std::filesystem::path Path() {
    static TempDir dir;
    static const bool ready = (InitLog(L"tool_test.log", platform::Utf8ToWide(dir.str())), true);
    (void)ready;
    return dir / "tool_test.log";
  }
  std::size_t m_start;
};

// Counts overlapping matches too, since each search resumes one character after the last hit: "aa"
// is found 3 times in "aaaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// m_noProxy is declared before m_nginx, so the proxy variables are cleared before the server
// starts and restored only after it stops.
class BaseRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_nginx.Running());
    m_nginx.Put("file.bin", std::string(3000, 'x') + "end");
    m_nginx.Put("empty.bin", "");
    m_nginx.Put("page.html", "<p>no length</p>");
    http::SetDefaultExtraCaFile(m_nginx.CaFile());
    Route(m_nginx.TlsPort(), m_nginx.PlainPort());
  }

  // Both pairs are given on every call, so one case can move either fixed port, as the closed-port
  // cases do.
  static void Route(std::uint16_t tlsPort, std::uint16_t clearPort) {
    http::SetConnectOverrides({"localhost:443:127.0.0.1:" + std::to_string(tlsPort),
                               "localhost:80:127.0.0.1:" + std::to_string(clearPort)});
  }

  testing_support::ScopedNoProxyEnv m_noProxy;
  LocalNginx m_nginx;
};

// host and path are compared only on success. The ftp and schemeless cases show that this function
// leaves both outputs empty, not at their old value, when it does not split.
TEST(SplitUrl, Cases) {
  struct Case {
    const wchar_t* url;
    bool ok;
    const wchar_t* host;
    const wchar_t* path;
  };
  const Case cases[] = {
      {L"http://example.com/a/b?c=d", true, L"example.com", L"a/b?c=d"},
      {L"https://example.com/", true, L"example.com", L""},
      {L"https://example.com:8443/x", true, L"example.com:8443", L"x"},
      {L"https://example.com", false, L"", L""},
      {L"ftp://example.com/x", true, L"", L""},
      {L"example.com/x", true, L"", L""},
  };
  for (const Case& c : cases) {
    std::wstring host = L"old";
    std::wstring path = L"old";
    const bool ok = CBaseRequest::SplitUrl(c.url, host, path);
    EXPECT_EQ(ok, c.ok) << platform::WideToUtf8(c.url);
    if (ok) {
      EXPECT_EQ(host, c.host) << platform::WideToUtf8(c.url);
      EXPECT_EQ(path, c.path) << platform::WideToUtf8(c.url);
    }
  }
}

// An address that names its port is served on that port, over TLS and in clear.
TEST_F(BaseRequestTest, ExplicitPortIsUsed) {
  const struct {
    std::string url;
    const char* servedAs;
  } cases[] = {
      {"https://127.0.0.1:" + std::to_string(m_nginx.TlsPort()) + "/file.bin", "https \"GET"},
      {"http://127.0.0.1:" + std::to_string(m_nginx.PlainPort()) + "/file.bin", "http \"GET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::size_t served = m_nginx.AccessLog().size();
    CWinHttpRequest request;
    ASSERT_TRUE(request.OpenUrl(platform::Utf8ToWide(c.url)));
    EXPECT_EQ(request.ReadToString(), std::string(3000, 'x') + "end");
    // An http address is first tried over TLS, which nginx logs as a bad request of its
    // own; the answered request's line may come a moment later.
    bool logged = false;
    // Polls for up to 150 × 20 ms = 3 s, sleeping only while the line is still missing.
    for (int i = 0; i < 150 && !logged; ++i) {
      logged = m_nginx.AccessLogSince(served, 1).find(c.servedAs) != std::string::npos;
      if (!logged) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    EXPECT_TRUE(logged) << m_nginx.AccessLogSince(served, 1);
  }
}

// Which transport serves a URL, and what each failed attempt logs.
TEST_F(BaseRequestTest, TransportOrder) {
  // A free loopback port with nothing listening on it, so any connection to it fails.
  const std::uint16_t closed = FreeLoopbackPort();
  struct Case {
    const char* name;
    const wchar_t* url;
    std::uint16_t tlsPort;
    std::uint16_t clearPort;
    bool opened;
    const char* servedAs;  // the access-log line of the request that was answered, or ""
    const char* logged;    // one failure line per failed attempt
    std::size_t failures;
  };
  // failures counts " fail " log lines. http on the closed TLS port logs one failed attempt before
  // the clear one is served. The https cases are never served in clear. A schemeless address fails
  // twice at connect, and an address without a path fails without logging.
  const Case cases[] = {
      {"http tries TLS first", L"http://localhost/file.bin", m_nginx.TlsPort(), m_nginx.PlainPort(),
       true, "https \"GET /file.bin HTTP/1.1\" 200 3003", "", 0},
      {"http falls back to clear", L"http://localhost/file.bin", closed, m_nginx.PlainPort(), true,
       "http \"GET /file.bin HTTP/1.1\" 200 3003",
       "[CWinHttpRequest::SendRequest]call WinHttpSendRequest fail 12029, ", 1},
      {"https over TLS", L"https://localhost/file.bin", m_nginx.TlsPort(), m_nginx.PlainPort(),
       true, "https \"GET /file.bin HTTP/1.1\" 200 3003", "", 0},
      // The TLS attempt meets a clear-text server; it must not be retried in clear.
      {"https never in clear", L"https://localhost/file.bin", m_nginx.PlainPort(),
       m_nginx.PlainPort(), false, "",
       "[CWinHttpRequest::SendRequest]call WinHttpSendRequest fail 12175, ", 1},
      {"https refused", L"https://localhost/file.bin", closed, m_nginx.PlainPort(), false, "",
       "call WinHttpSendRequest fail 12029, ", 1},
      {"no scheme", L"localhost/file.bin", m_nginx.TlsPort(), m_nginx.PlainPort(), false, "",
       "[CWinHttpRequest::ConnectSession]call WinHttpConnect fail 87, ", 2},
      {"no path", L"https://localhost", m_nginx.TlsPort(), m_nginx.PlainPort(), false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Route(c.tlsPort, c.clearPort);
    const std::size_t served = m_nginx.AccessLog().size();
    LogCapture log;
    CWinHttpRequest request;
    EXPECT_EQ(request.OpenUrl(c.url), c.opened);
    if (c.opened) {
      EXPECT_EQ(request.ReadToString(), std::string(3000, 'x') + "end");
    }
    // Only after a failed open: this gives any late request time to reach the access log before it
    // is read.
    if (!c.opened) {
      // Give a wrong clear-text retry the time to show up in the log.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string access = m_nginx.AccessLogSince(served, c.opened ? 1 : 0);
    if (*c.servedAs != '\0') {
      EXPECT_NE(access.find(c.servedAs), std::string::npos) << access;
    }
    // Exactly one GET of the file on success and none on failure, which shows that no failed https
    // attempt was repeated in clear.
    EXPECT_EQ(Count(access, "\"GET /file.bin"), c.opened ? 1u : 0u) << access;
    const std::string lines = log.Since();
    // The total of failure lines must match, and when there are some, each must be the expected
    // line, so no other call failed on the way.
    EXPECT_EQ(Count(lines, " fail "), c.failures) << lines;
    if (c.failures > 0) {
      EXPECT_EQ(Count(lines, c.logged), c.failures) << lines;
    }
  }
}

// 5,000,000,000 is above 2^32 = 4,294,967,296, so a size cut to 32 bits would come back as
// 705,032,704. resize_file leaves the file sparse.
TEST_F(BaseRequestTest, SizeQuery) {
  // A sparse file past 4 GiB: the size must survive in 64 bits.
  const auto huge = m_nginx.Root() / "huge.bin";
  testing_support::WriteFileBytes(huge, "");
  std::filesystem::resize_file(huge, 5'000'000'000ull);
  struct Case {
    const wchar_t* url;
    bool ok;
    std::uint64_t size;
  };
  const Case cases[] = {
      {L"https://localhost/file.bin", true, 3003},
      {L"https://localhost/empty.bin", true, 0},
      {L"https://localhost/huge.bin", true, 5'000'000'000ull},
      {L"https://localhost/page.html", false, 0},  // no Content-Length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.url));
    LogCapture log;
    CWinHttpRequest request;
    request.SetMethod(L"HEAD");
    ASSERT_TRUE(request.OpenUrl(c.url));
    // Starts at 7 so that a failing query is seen to leave it untouched.
    std::uint64_t size = 7;
    EXPECT_EQ(request.GetUrlFileSize(size), c.ok);
    // page.html has no Content-Length, so its query returns false and logs one failure line; the
    // other files log none.
    EXPECT_EQ(size, c.ok ? c.size : 7u);
    EXPECT_EQ(Count(log.Since(),
                    "[CWinHttpRequest::GetUrlFileSize]call WinHttpQueryHeaders fail 12150, "),
              c.ok ? 0u : 1u)
        << log.Since();
  }
  EXPECT_EQ(Count(m_nginx.AccessLogSince(0, 4), "https \"HEAD "), 4u);
  CWinHttpRequest unopened;
  std::uint64_t size = 0;
  EXPECT_FALSE(unopened.GetUrlFileSize(size));
}

TEST_F(BaseRequestTest, Readers) {
  TempDir dir;
  {
    // A 404 page is saved like any other body.
    CWinHttpRequest request;
    ASSERT_TRUE(request.OpenUrl(L"https://localhost/missing.bin"));
    // The status code is not checked: the 404 body is written to the file like any other body.
    ASSERT_TRUE(request.ReadToFile(platform::Utf8ToWide((dir / "page").string())));
    EXPECT_NE(ReadFileBytes(dir / "page").find("404 Not Found"), std::string::npos);
  }
  {
    // The old content is longer than the body, so an equal read-back shows the file was truncated,
    // not overwritten in place.
    testing_support::WriteFileBytes(dir / "old", "previous content, longer than the body");
    CWinHttpRequest request;
    ASSERT_TRUE(request.OpenUrl(L"https://localhost/file.bin"));
    ASSERT_TRUE(request.ReadToFile(platform::Utf8ToWide((dir / "old").string())));
    EXPECT_EQ(ReadFileBytes(dir / "old"), std::string(3000, 'x') + "end");
  }
  {
    CWinHttpRequest request;
    ASSERT_TRUE(request.OpenUrl(L"https://localhost/file.bin"));
    // A missing folder makes ReadToFile return false even though the request opened.
    EXPECT_FALSE(request.ReadToFile(platform::Utf8ToWide((dir / "no/such/dir").string())));
  }
  {
    CWinHttpRequest request;
    ASSERT_TRUE(request.OpenUrl(L"https://localhost/empty.bin"));
    EXPECT_EQ(request.ReadToString(), "");
  }
  {
    CWinHttpRequest request;
    ASSERT_TRUE(request.OpenUrl(L"https://localhost/page.html"));
    // A 5-byte buffer makes the 16-byte page arrive in several reads, none of them longer than the
    // buffer.
    char buffer[5];
    std::string body;
    for (std::int32_t n; (n = request.HttpRead(buffer, sizeof buffer)) > 0;) {
      ASSERT_LE(n, 5);
      body.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(body, "<p>no length</p>");
    EXPECT_EQ(request.HttpRead(buffer, sizeof buffer), 0);
  }
  LogCapture log;
  CWinHttpRequest unopened;
  char byte = 0;
  // Reading from an unopened request returns -1 and logs exactly one failure line, and
  // ReadToString then gives an empty string.
  EXPECT_EQ(unopened.HttpRead(&byte, 1), -1);
  EXPECT_EQ(Count(log.Since(), "[CWinHttpRequest::HttpRead]call WinHttpReadData fail 12019, "), 1u);
  EXPECT_EQ(unopened.ReadToString(), "");
  EXPECT_EQ(unopened.GetEngineName(), std::string("WinHttp"));
}

TEST_F(BaseRequestTest, ExtraHeadersAndConnectionOptions) {
  CWinHttpRequest request;
  request.SetExtraHeaders(L"X-Probe: 1");
  // The static query with a null handle reads back 6 in the first of four bytes for both
  // per-server limits.
  request.SetConnectionsPerServer(6);
  ASSERT_TRUE(request.OpenUrl(L"https://localhost/file.bin"));
  for (const std::uint32_t option :
       {http::kOption_MaxConnsPerServer, http::kOption_MaxConnsPer10Server}) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(CBaseRequest::QueryInternetOpt(option, bytes, nullptr));
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 6);
  }
  CWinHttpRequest bad;
  // A header line without a colon makes OpenUrl fail, with one failure line from adding the
  // headers.
  bad.SetExtraHeaders(L"no colon");
  LogCapture log;
  EXPECT_FALSE(bad.OpenUrl(L"https://localhost/file.bin"));
  EXPECT_EQ(
      Count(log.Since(), "[CWinHttpRequest::SendRequest]call WinHttpAddRequestHeaders fail 87"),
      1u);
}

TEST(InternetOptions, SetAndQuery) {
  CWinHttpRequest request;
  // Setting the same value twice succeeds both times, and the query returns it as four bytes,
  // least significant first.
  EXPECT_TRUE(request.InternetSetOpt(http::kOption_MaxConnsPerServer, 8, nullptr));
  EXPECT_TRUE(request.InternetSetOpt(http::kOption_MaxConnsPerServer, 8, nullptr));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(CBaseRequest::QueryInternetOpt(http::kOption_MaxConnsPerServer, bytes, nullptr));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{8, 0, 0, 0}));

  LogCapture log;
  // Option 5 and a query with a non-null handle both fail, and each failure leaves its own ERR
  // line.
  EXPECT_FALSE(request.InternetSetOpt(5, 1, nullptr));
  int handle = 0;
  EXPECT_FALSE(CBaseRequest::QueryInternetOpt(http::kOption_MaxConnsPerServer, bytes, &handle));
  const std::string lines = log.Since();
  EXPECT_NE(lines.find("ERR: InternetQueryOption fail! 0x2ee9"), std::string::npos) << lines;
  EXPECT_NE(lines.find("ERR: InternetSetOption fail! 0x2ee9"), std::string::npos) << lines;
  EXPECT_NE(lines.find("ERR: InternetQueryOption fail! 0x2ef2"), std::string::npos) << lines;
}

TEST(ShowApiError, BothFormats) {
  http::SetLastError(http::kHttpError_Timeout, "no progress for 5 ms");
  LogCapture log;
  // The context name is put in brackets before "call", and the text after the code joins
  // ErrorText's message with the detail given to SetLastError.
  ShowApiError("WinHttpReadData", http::kHttpError_Timeout, &http::ErrorText, "Ctx::Fn");
  ShowApiError("WinHttpOpen", 12345, &http::ErrorText, nullptr);
  const std::string lines = log.Since();
  const std::string thread = "[Thread][" + std::to_string(::gettid()) + "] ";
  EXPECT_NE(
      lines.find(thread + "[Ctx::Fn]call WinHttpReadData fail 12002, The operation timed out: no "
                          "progress for 5 ms\n"),
      std::string::npos)
      << lines;
  // Without a context there is no bracket, and a code that ErrorText has no text for leaves
  // nothing after ", ".
  EXPECT_NE(lines.find(thread + "call WinHttpOpen fail 12345, \n"), std::string::npos) << lines;
}

}  // namespace
