// Downloads through an HTTP forward proxy: the stream's exact proxy requests against the
// scripted server standing in for a proxy, and whole downloads of the command-line front
// end through Debian's tinyproxy on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "download/http_error.h"
#include "download/http_stream.h"
#include "tests/download/GeneratedFile.h"
#include "tests/download/StreamOpen.h"
#include "tests/http_local/LocalTinyproxy.h"
#include "tests/server/TestServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::LocalTinyproxy;
using testing_support::RunProcess;
using testing_support::TempDir;

dl::proxy_settings ProxyAt(const testserver::TestServer& proxy, std::string user = {},
                           std::string password = {}) {
  dl::proxy_settings settings;
  settings.kind = dl::proxy_kind_http;
  settings.host = "127.0.0.1";
  settings.port = proxy.Port();
  settings.user = std::move(user);
  settings.password = std::move(password);
  return settings;
}

// Plain http through a proxy: the absolute-form request, credentials after the request
// line, everything else as a direct request sends it.
TEST(ProxyStream, HttpGoesInAbsoluteFormWithCredentials) {
  testserver::TestServer proxy;
  proxy.SetFallback([](const testserver::Request&) { return testserver::Text("hello"); });
  boost::asio::io_context io;
  dl::http_stream stream(io);
  stream.set_proxy(ProxyAt(proxy, "user", "pa:ss"));
  const boost::system::error_code ec =
      dltest::OpenStream(stream, dl::parsed_url("http://origin.example:8080/dir/file.bin?x=1"));
  ASSERT_FALSE(ec) << ec.message();
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text,
            "GET http://origin.example:8080/dir/file.bin?x=1 HTTP/1.1\r\n"
            "Proxy-Authorization: Basic dXNlcjpwYTpzcw==\r\n"
            "Host: origin.example:8080\r\n"
            "Accept: text/html, application/xhtml+xml, */*\r\n"
            "User-Agent: Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko\r\n"
            "Connection: close\r\n\r\n");
}

// https through a proxy: one CONNECT to the origin's name and port; a refusal ends the
// open with the proxy's status, after a single request.
TEST(ProxyStream, HttpsAsksForATunnelAndStopsAtARefusal) {
  for (const int status : {407, 502}) {
    SCOPED_TRACE(status);
    testserver::TestServer proxy;
    proxy.SetFallback(
        [status](const testserver::Request&) { return testserver::Text("no", status); });
    boost::asio::io_context io;
    dl::http_stream stream(io);
    stream.set_proxy(ProxyAt(proxy));
    const boost::system::error_code ec =
        dltest::OpenStream(stream, dl::parsed_url("https://origin.example/file.bin"));
    EXPECT_TRUE(dl::is_http_error(ec, status)) << ec.message();
    EXPECT_FALSE(stream.is_open());
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text,
              "CONNECT origin.example:443 HTTP/1.1\r\nHost: origin.example:443\r\n\r\n");
  }
}

using dltest::SameAsGenerated;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The environment of a run: no proxy variable of ours leaks in; `extra` sets some.
std::map<std::string, std::string> Environment(std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> env = {
      {"https_proxy", ""}, {"HTTPS_PROXY", ""}, {"http_proxy", ""}, {"all_proxy", ""},
      {"ALL_PROXY", ""},   {"no_proxy", ""},    {"NO_PROXY", ""}};
  for (auto& [name, value] : extra) {
    env[name] = value;
  }
  return env;
}

class ProxyFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LocalTinyproxy::Installed()) {
      GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
    }
  }

  // Runs vexmora-fetch with eight connections and returns its exit status.
  int Fetch(const std::string& url, std::vector<std::string> options,
            const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> args = {VEXMORA_FETCH, "--connections", "8", "--ca-file",
                                     testserver::TestServer::CaFile()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(url);
    args.push_back(Output().string());
    const auto result = RunProcess(args, Environment(env));
    m_output = result.out;
    return result.exitCode;
  }
  std::filesystem::path Output() const { return m_dir / "file.bin"; }

  TempDir m_dir;
  std::string m_output;  // what the front end printed
};

TEST_F(ProxyFetch, LargeFilesArriveByteExactThroughTheProxy) {
  constexpr std::int64_t kSize = 64ll * 1024 * 1024;
  for (const auto tls :
       {testserver::TestServer::Tls::kTrusted, testserver::TestServer::Tls::kOff}) {
    const bool https = tls == testserver::TestServer::Tls::kTrusted;
    SCOPED_TRACE(https ? "https" : "http");
    LocalTinyproxy proxy;
    ASSERT_TRUE(proxy.Running());
    testserver::TestServer server(tls);
    server.Route("/big.bin", testserver::Generated(kSize, 21, true));
    std::filesystem::remove(Output());
    // https takes the proxy from the environment, http from the command line.
    const int status = https ? Fetch(server.Url("/big.bin"), {}, {{"https_proxy", proxy.Url()}})
                             : Fetch(server.Url("/big.bin"), {"--proxy", proxy.Url()});
    ASSERT_EQ(status, 0) << m_output;
    EXPECT_TRUE(SameAsGenerated(Output(), 21, kSize));
    const std::string log = proxy.Log();
    const std::string origin = "127.0.0.1:" + std::to_string(server.Port());
    const std::string request =
        https ? "CONNECT " + origin + " HTTP/1.1" : "GET http://" + origin + "/big.bin HTTP/1.1";
    // The size query, the probe and the range connections all went through the proxy.
    EXPECT_GE(Count(log, request), 3u) << log;
    EXPECT_GE(server.ConnectionCount(), 3);
  }
}

TEST_F(ProxyFetch, ExemptedOrSwitchedOffGoesDirect) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
  };
  LocalTinyproxy proxy;
  ASSERT_TRUE(proxy.Running());
  const std::vector<Case> cases = {
      {"no_proxy", {}, {{"https_proxy", proxy.Url()}, {"no_proxy", "localhost,127.0.0.1"}}},
      {"--no-proxy", {"--no-proxy"}, {{"https_proxy", proxy.Url()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testserver::TestServer server(testserver::TestServer::Tls::kTrusted);
    server.Route("/small.bin", testserver::Generated(1 << 20, 5, true));
    std::filesystem::remove(Output());
    ASSERT_EQ(Fetch(server.Url("/small.bin"), c.options, c.env), 0) << m_output;
    EXPECT_TRUE(SameAsGenerated(Output(), 5, 1 << 20));
  }
  EXPECT_EQ(Count(proxy.Log(), "CONNECT 127.0.0.1"), 0u) << proxy.Log();
}

TEST_F(ProxyFetch, BasicAuthenticationWithAndWithoutCredentials) {
  LocalTinyproxy proxy("vexuser", "s3cret-Word");
  ASSERT_TRUE(proxy.Running());
  testserver::TestServer server(testserver::TestServer::Tls::kTrusted);
  server.Route("/small.bin", testserver::Generated(1 << 20, 6, true));

  ASSERT_EQ(Fetch(server.Url("/small.bin"), {"--proxy", proxy.Url(true)}), 0) << m_output;
  EXPECT_TRUE(SameAsGenerated(Output(), 6, 1 << 20));
  EXPECT_EQ(m_output.find("s3cret-Word"), std::string::npos);

  // Without credentials the proxy answers 407: the run fails at once, it never asks again
  // and again.
  std::filesystem::remove(Output());
  const std::size_t before = Count(proxy.Log(), "CONNECT 127.0.0.1");
  EXPECT_EQ(Fetch(server.Url("/small.bin"), {}, {{"https_proxy", proxy.Url()}}), 4) << m_output;
  EXPECT_NE(m_output.find("vexmora-fetch: failed: proxy 127.0.0.1:" + std::to_string(proxy.Port()) +
                          " asks for credentials (407)"),
            std::string::npos)
      << m_output;
  EXPECT_FALSE(std::filesystem::exists(Output()));
  EXPECT_LE(Count(proxy.Log(), "CONNECT 127.0.0.1") - before, 3u) << proxy.Log();
}

// Every local user may read a process's argument list: the password in --proxy is blanked
// there once read, and the environment or a file carry credentials without it.
TEST_F(ProxyFetch, TheProxyPasswordNeverStaysInTheArgumentList) {
  LocalTinyproxy proxy("vexuser", "s3cret-Word2");
  ASSERT_TRUE(proxy.Running());
  testserver::TestServer server(testserver::TestServer::Tls::kTrusted);
  server.Route("/small.bin", testserver::Generated(1 << 20, 6, true));
  testing_support::WriteFileBytes(m_dir / "credentials", "vexuser:s3cret-Word2\n");
  const std::string withCredentials = proxy.Url(true);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
  };
  const std::vector<Case> cases = {
      {"a credentials file",
       {"--proxy", proxy.Url(), "--proxy-credentials", (m_dir / "credentials").string()},
       {}},
      {"the environment", {}, {{"https_proxy", withCredentials}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Output());
    ASSERT_EQ(Fetch(server.Url("/small.bin"), c.options, c.env), 0) << m_output;
    EXPECT_TRUE(SameAsGenerated(Output(), 6, 1 << 20));
  }

  // A slow download, so that its argument list can be read while it runs.
  testserver::Reply slow = testserver::Generated(1 << 20, 8, true);
  slow.rateLimit = 64 * 1024;
  server.Route("/slow.bin", slow);
  const std::size_t before = server.RequestCount();
  const pid_t pid = testing_support::SpawnQuietly(
      {VEXMORA_FETCH, "--ca-file", testserver::TestServer::CaFile(), "--proxy", withCredentials,
       server.Url("/slow.bin"), (m_dir / "slow.bin").string()});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && server.RequestCount() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(server.RequestCount(), before);  // the proxy took the credentials
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_NE(cmdline.find("vexuser:"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos) << cmdline;
}

TEST_F(ProxyFetch, ARefusedTunnelEndsTheDownloadAsFailed) {
  // The scripted server as a proxy that cannot reach any origin.
  testserver::TestServer proxy;
  proxy.SetFallback([](const testserver::Request&) { return testserver::Text("", 502); });
  testserver::TestServer server(testserver::TestServer::Tls::kTrusted);
  server.Route("/small.bin", testserver::Generated(1 << 20, 7, true));
  EXPECT_EQ(Fetch(server.Url("/small.bin"),
                  {"--proxy", "http://127.0.0.1:" + std::to_string(proxy.Port())}),
            6)
      << m_output;
  EXPECT_NE(m_output.find("vexmora-fetch: failed: server answered 502 Bad gateway (through proxy "
                          "127.0.0.1:" +
                          std::to_string(proxy.Port()) + ")"),
            std::string::npos)
      << m_output;
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
