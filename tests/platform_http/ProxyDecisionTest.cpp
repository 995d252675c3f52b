#include "platform/http/ProxyDecision.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/http/ProxyResolver.h"
#include "tests/support/ScopedEnv.h"

namespace platform::http {
namespace {

ProxyTarget Target(const char* url) {
  const std::optional<ProxyTarget> target = ParseProxyTarget(url);
  EXPECT_TRUE(target.has_value()) << url;
  return target.value_or(ProxyTarget{});
}

TEST(ProxyDecisionTest, ProxyAddresses) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", true, "proxy.example", 3128, "", ""},
      {"http://proxy.example:3128/", true, "proxy.example", 3128, "", ""},
      {"proxy.example:8080", true, "proxy.example", 8080, "", ""},
      {"HTTP://Proxy.Example", true, "proxy.example", 1080, "", ""},
      {"http://us%40er:p%3Ass@10.0.0.1:3128", true, "10.0.0.1", 3128, "us@er", "p:ss"},
      {"http://user@[::1]:3128", true, "::1", 3128, "user", ""},
      {"socks5://proxy.example:1080", false, "", 0, "", ""},
      {"https://proxy.example:443", false, "", 0, "", ""},
      {"http://proxy.example:99999", false, "", 0, "", ""},
      {"http://proxy.example:31x8", false, "", 0, "", ""},
      {"http://proxy.example/pac.js", false, "", 0, "", ""},
      {"http://u:%zz@proxy.example:1", false, "", 0, "", ""},
      {"http://:3128", false, "", 0, "", ""},
      {"", false, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<ProxyServer> server = ParseProxyUrl(c.text);
    ASSERT_EQ(server.has_value(), c.valid) << c.text;
    if (server) {
      EXPECT_EQ(server->host, c.host) << c.text;
      EXPECT_EQ(server->port, c.port) << c.text;
      EXPECT_EQ(server->user, c.user) << c.text;
      EXPECT_EQ(server->password, c.password) << c.text;
    }
  }
}

TEST(ProxyDecisionTest, NoProxyList) {
  struct Case {
    const char* list;
    const char* url;
    bool exempt;
  };
  const Case cases[] = {
      {"*", "https://anything.example/", true},
      {"example.com", "https://example.com/x", true},
      {"example.com", "https://dl.example.com/x", true},
      {"example.com", "https://badexample.com/x", false},
      {".example.com", "https://dl.example.com/x", true},
      {"*.example.com", "https://dl.example.com/x", true},
      {"EXAMPLE.com", "https://Dl.Example.COM./x", true},
      {"localhost, 127.0.0.1", "http://127.0.0.1:8080/", true},
      {"localhost 127.0.0.1", "http://127.0.0.1:8080/", true},
      {"127.0.0.1:8080", "http://127.0.0.1:8080/", true},
      {"127.0.0.1:8080", "http://127.0.0.1:9090/", false},
      {"10.0.0.0/8", "http://10.20.30.40/", true},
      {"10.0.0.0/8", "http://11.0.0.1/", false},
      {"192.168.1.0/33", "http://192.168.1.1/", false},
      {"::1", "http://[::1]:80/", true},
      {"[::1]", "http://[::1]:80/", true},
      {"fd00::/8", "https://[fd12::1]/", true},
      {"", "https://example.com/", false},
      {",,", "https://example.com/", false},
      {"other.example", "https://example.com/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoProxyMatches(c.list, Target(c.url)), c.exempt) << c.list << " / " << c.url;
  }
}

TEST(ProxyDecisionTest, EnvironmentChoice) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* url;
    const char* described;  // the decision as the log shows it
  };
  const Case cases[] = {
      {{}, "https://example.com/", "direct (none)"},
      {{{"https_proxy", "http://p1:3128"}}, "https://example.com/", "proxy p1:3128 (environment)"},
      {{{"HTTPS_PROXY", "http://p2:3128"}}, "https://example.com/", "proxy p2:3128 (environment)"},
      {{{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:2"}},
       "https://example.com/",
       "proxy low:1 (environment)"},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://up:2"}},
       "https://example.com/",
       "proxy up:2 (environment)"},
      {{{"http_proxy", "http://p1:3128"}}, "https://example.com/", "direct (none)"},
      {{{"http_proxy", "http://p1:3128"}}, "http://example.com/", "proxy p1:3128 (environment)"},
      {{{"HTTP_PROXY", "http://p1:3128"}}, "http://example.com/", "direct (none)"},
      {{{"all_proxy", "http://all:1"}}, "http://example.com/", "proxy all:1 (environment)"},
      {{{"ALL_PROXY", "http://all:1"}}, "https://example.com/", "proxy all:1 (environment)"},
      {{{"https_proxy", "http://p:1"}, {"no_proxy", "example.com"}},
       "https://dl.example.com/",
       "direct (no_proxy)"},
      {{{"https_proxy", "http://p:1"}, {"NO_PROXY", "127.0.0.1"}},
       "https://127.0.0.1:4443/",
       "direct (no_proxy)"},
      {{{"https_proxy", "socks5://p:1"}},
       "https://example.com/",
       "direct (environment names an unusable proxy)"},
  };
  for (const Case& c : cases) {
    const ProxyDecision decision =
        DecideFromEnvironment(Target(c.url), [&](const char* name) -> const char* {
          const auto it = c.env.find(name);
          return it == c.env.end() ? nullptr : it->second.c_str();
        });
    EXPECT_EQ(decision.Describe(), c.described) << c.url;
  }
}

TEST(ProxyDecisionTest, CredentialsNeverInTheDescription) {
  ProxyDecision decision;
  decision.proxy = ParseProxyUrl("http://alice:s3cret@proxy.example:3128");
  decision.source = "environment";
  ASSERT_TRUE(decision.proxy);
  EXPECT_EQ(decision.Describe(), "proxy proxy.example:3128 (environment)");
  decision.proxy = ParseProxyUrl("http://alice:s3cret@[fd00::5]:3128");
  EXPECT_EQ(decision.Describe(), "proxy [fd00::5]:3128 (environment)");
}

TEST(ProxyDecisionTest, DesktopAnswers) {
  EXPECT_FALSE(DecideFromDesktop({}));
  EXPECT_FALSE(DecideFromDesktop({"direct://"}));
  EXPECT_FALSE(DecideFromDesktop({"socks5://p:1080"}));
  EXPECT_FALSE(DecideFromDesktop({"direct://", "http://p:3128"}));
  const std::optional<ProxyDecision> http = DecideFromDesktop({"socks5://s:1", "http://p:3128"});
  ASSERT_TRUE(http);
  EXPECT_EQ(http->Describe(), "proxy p:3128 (desktop)");
}

TEST(ProxyDecisionTest, ProgramChoiceReplacesTheLookup) {
  EXPECT_FALSE(SetProxyOverride(std::string("socks5://p:1")));
  ASSERT_TRUE(SetProxyOverride(std::string("http://u:pw@p:3128")));
  EXPECT_EQ(ResolveProxy("https://example.com/").Describe(), "proxy p:3128 (program)");
  EXPECT_EQ(ResolveProxy("https://example.com/").proxy->password, "pw");
  ASSERT_TRUE(SetProxyOverride(std::string()));
  EXPECT_EQ(ResolveProxy("https://example.com/").Describe(), "direct (program)");
  ASSERT_TRUE(SetProxyOverride(std::nullopt));
  const testing_support::ScopedEnv proxy("https_proxy", "http://envproxy:8080");
  testing_support::ScopedEnv noProxy("no_proxy", "");
  EXPECT_EQ(ResolveProxy("https://example.com/").Describe(), "proxy envproxy:8080 (environment)");
  noProxy.Set("example.com");
  EXPECT_EQ(ResolveProxy("https://example.com/").Describe(), "direct (no_proxy)");
}

}  // namespace
}  // namespace platform::http
