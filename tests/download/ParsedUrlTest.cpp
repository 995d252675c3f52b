#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include "download/option_list.h"
#include "download/parsed_url.h"

namespace {

using dl::parsed_url;

struct UrlCase {
  const char* text;
  const char* protocol;
  const char* user_info;
  const char* host;
  bool ipv6;
  const char* port;
  const char* path;
  const char* query;
  const char* fragment;
  std::uint16_t port_number;
};

TEST(ParsedUrl, SplitsComponents) {
  const UrlCase cases[] = {
      {"http://example.com", "http", "", "example.com", false, "", "/", "", "", 80},
      {"HTTPS://Example.com/a/b.exe", "https", "", "Example.com", false, "", "/a/b.exe", "", "",
       443},
      {"http://host:8080/p?q=1#frag", "http", "", "host", false, "8080", "/p", "q=1", "frag", 8080},
      {"http://user:pw@host/x", "http", "user:pw", "host", false, "", "/x", "", "", 80},
      {"http://user@host:81", "http", "user", "host", false, "81", "/", "", "", 81},
      {"https://[::1]:8443/f", "https", "", "::1", true, "8443", "/f", "", "", 8443},
      {"http://[fe80::1]/", "http", "", "fe80::1", true, "", "/", "", "", 80},
      {"http://host?only=query", "http", "", "host", false, "", "/", "only=query", "", 80},
      {"http://host#top", "http", "", "host", false, "", "/", "", "top", 80},
      {"ftp://files.example/pub", "ftp", "", "files.example", false, "", "/pub", "", "", 21},
      {"gopher://h/x", "gopher", "", "h", false, "", "/x", "", "", 0},
      {"http://h:0080/", "http", "", "h", false, "0080", "/", "", "", 80},  // kept as written
      {"http://[fe80::1%25eth0]:81/", "http", "", "fe80::1%25eth0", true, "81", "/", "", "", 81},
      // An at sign after the authority belongs to the path, not to the user information.
      {"http://host/a@b", "http", "", "host", false, "", "/a@b", "", "", 80},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    boost::system::error_code ec;
    const parsed_url url = parsed_url::parse(c.text, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(url.protocol(), c.protocol);
    EXPECT_EQ(url.user_info(), c.user_info);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.ipv6_host(), c.ipv6);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.fragment(), c.fragment);
    EXPECT_EQ(url.port_number(), c.port_number);
  }
}

TEST(ParsedUrl, RejectsMalformedAddresses) {
  const char* const cases[] = {
      "",
      "example.com/file",       // no protocol
      "http:/host/file",        // no "//"
      "://host",                // empty protocol
      "http://",                // no host
      "http://:80/x",           // no host before the port
      "http://host:8a/x",       // port not all digits
      "http://host:/x",         // empty port
      "http://host:70000/x",    // port out of range
      "http://host:0/x",        // port 0
      "http://host:+80/x",      // a sign
      "http://a\\b/x",          // a backslash in the host
      "http://[::1/x",          // unclosed bracket
      "http://[::1]x/",         // text after the bracket
      "http://host/a b",        // blank
      "http://host/a\r\nX: y",  // line break (would add a header line)
      "http://ho\tst/",         // control byte
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    boost::system::error_code ec;
    parsed_url::parse(text, ec);
    EXPECT_EQ(ec, boost::system::errc::invalid_argument);
    EXPECT_THROW(parsed_url{text}, boost::system::system_error);
  }
}

TEST(ParsedUrl, ToStringMasks) {
  const parsed_url url("https://u:p@host.example:8443/dir/file.exe?x=1&y=2#part");
  const parsed_url bare("http://host.example");
  const parsed_url v6("http://[::1]:8080/f");
  const struct {
    const parsed_url& url;
    int mask;
    const char* expected;
  } cases[] = {
      {url, 127, "https://u:p@host.example:8443/dir/file.exe?x=1&y=2#part"},
      {url, 12, "host.example:8443"},            // the Host header keeps an explicit port
      {url, 112, "/dir/file.exe?x=1&y=2#part"},  // the target keeps the fragment
      {url, 1 | 4 | 16, "https://host.example/dir/file.exe"},
      {url, 2, "u:p@"},
      {url, 32 | 64, "?x=1&y=2#part"},
      {bare, 127, "http://host.example/"},
      {bare, 12, "host.example"},  // no port written: none in the Host header
      {bare, 112, "/"},            // no path: "/"
      {v6, 12, "[::1]:8080"},
      {v6, 127, "http://[::1]:8080/f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.url.to_string(c.mask), c.expected);
  }
  // The full text parses back to the same URL.
  EXPECT_EQ(parsed_url(url.to_string()), url);
  EXPECT_EQ(parsed_url(v6.to_string()), v6);
}

TEST(OptionList, InsertFindRemoveKeepOrder) {
  dl::option_list options;
  options.insert("Range", "bytes=0-");
  options.insert("Accept", "a");
  options.insert("Range", "bytes=5-");
  ASSERT_NE(options.find("Range"), nullptr);
  EXPECT_EQ(*options.find("Range"), "bytes=0-");  // the first pair wins
  EXPECT_EQ(options.find("range"), nullptr);      // keys are exact
  EXPECT_EQ(*options.find_nocase("range"), "bytes=0-");
  EXPECT_EQ(options.get("Missing", "fallback"), "fallback");
  EXPECT_EQ(options.remove("Range"), 2u);
  EXPECT_EQ(options, (dl::option_list{{"Accept", "a"}}));
}

}  // namespace
