// Address splitting, the response head parser and the request text, without I/O.
#include <gtest/gtest.h>

#include <string>

#include "http/HttpHeader.h"
#include "http/HttpInterface.h"
#include "http/HttpUrl.h"

namespace {

TEST(ParseUrlTest, SplitsHostPortPathAndTls) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
    bool secure;
  };
  const Case cases[] = {
      {"https://example.test/a/b?q=1", "example.test", 443, "/a/b?q=1", true},
      {"http://example.test/a/b?q=1", "example.test", 80, "/a/b?q=1", false},
      {"http://example.test:8080", "example.test", 8080, "/", false},
      {"example.test/dl/file.exe?x=1", "example.test", 80, "/dl/file.exe?x=1", false},
      {"example.test", "example.test", 80, "/", false},
      // TLS follows the address: an https address on any port, and port 443 on any.
      {"http://example.test:443/x", "example.test", 443, "/x", true},
      {"https://example.test:8443/x", "example.test", 8443, "/x", true},
      {"https://example.test:80/x", "example.test", 80, "/x", true},
      // A port that is not all digits from 1 to 65535, or no port at all, is 0.
      {"http://example.test:abc/x", "example.test", 0, "/x", false},
      {"http://example.test:99999/x", "example.test", 0, "/x", false},
      {"http://example.test:12ab/x", "example.test", 0, "/x", false},
      {"http://example.test:/x", "example.test", 0, "/x", false},
      // IPv6 addresses stand in brackets, which are dropped.
      {"http://[::1]:8080/x", "::1", 8080, "/x", false},
      {"https://[::1]/x", "::1", 443, "/x", true},
      // The first "http://" counts, wherever it stands.
      {"go:http://inner.test/p", "inner.test", 80, "/p", false},
      {"http://a.test/redirect?to=https://b.test/", "a.test", 80, "/redirect?to=https://b.test/",
       false},
      {"", "", 80, "/", false},
      // Schemes compare without case.
      {"HTTPS://example.test/x", "example.test", 443, "/x", true},
      {"Http://example.test:8080/x", "example.test", 8080, "/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const HttpUrlA narrow = ParseUrl(std::string_view(c.url));
    EXPECT_EQ(narrow.host, c.host);
    EXPECT_EQ(narrow.port, c.port);
    EXPECT_EQ(narrow.path, c.path);
    EXPECT_EQ(narrow.Secure(), c.secure);
    const std::string text = c.url;
    const HttpUrlW wide = ParseUrl(std::wstring_view(std::wstring(text.begin(), text.end())));
    EXPECT_EQ(std::string(wide.host.begin(), wide.host.end()), c.host);
    EXPECT_EQ(wide.port, c.port);
    EXPECT_EQ(std::string(wide.path.begin(), wide.path.end()), c.path);
    EXPECT_EQ(wide.Secure(), c.secure);
  }
}

TEST(HttpHeaderTest, ParsesStatusLineAndFields) {
  struct Case {
    const char* head;
    int status;
    const char* version;
    const char* reason;
    const char* name;   // a field to look up
    const char* value;  // its expected value
  };
  const Case cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation: /first\r\nLocation: /second", 302, "HTTP/1.1", "Found",
       "Location", "/first"},
      {"HTTP/1.1 200", 200, "HTTP/1.1", "HTTP/1.1 200", "Location", ""},
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 9", 404, "HTTP/1.0", "Not Found",
       "Content-Length", "9"},
      {"HTTP/1.1 500 Internal Server Error", 500, "HTTP/1.1", "Internal Server Error", "X", ""},
      // Names keep their case.
      {"HTTP/1.1 200 OK\r\ncontent-length: 5", 200, "HTTP/1.1", "OK", "Content-Length", ""},
      // A line without ": " is its own name; its value is the line without its first byte.
      {"HTTP/1.1 200 OK\r\nOdd:value", 200, "HTTP/1.1", "OK", "Odd:value", "dd:value"},
      // A value may hold ": " itself.
      {"HTTP/1.1 200 OK\r\nX-Note: a: b", 200, "HTTP/1.1", "OK", "X-Note", "a: b"},
      {"garbage", 0, "garbage", "garbage", "X", ""},
      {"", 0, "", "", "X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    CHttpHeader header;
    EXPECT_TRUE(header.Parse(c.head));
    EXPECT_EQ(header.StatusCode(), c.status);
    EXPECT_EQ(header.Version(), c.version);
    EXPECT_EQ(header.Reason(), c.reason);
    EXPECT_EQ(header.Value(c.name), c.value);
  }
}

TEST(HttpHeaderTest, DefaultFieldsAreSortedAndKeepTheFirstValue) {
  const std::string agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/80.0.4044.92 Safari/537.36";
  CHttpHeader empty;
  EXPECT_EQ(empty.FieldBlock(),
            "Accept: */*\r\nAccept-Language: zh-CN,zh;q=0.9\r\nConnection: Keep-Alive\r\n"
            "User-Agent: " +
                agent + "\r\n");

  CHttpHeader fields;
  fields.AddField("X-Token", "first");
  fields.AddField("X-Token", "second");
  fields.AddField("X-Empty", "");
  fields.AddField("Accept", "text/plain");
  fields.AddField("X-Split", "a\r\nInjected: yes");  // would add a line of its own
  fields.SetField("Host", "one.test");
  fields.SetField("Host", "two.test");
  fields.SetRequestTarget("/dl/file.bin?x=1");
  EXPECT_EQ(fields.RequestText(),
            "GET /dl/file.bin?x=1 HTTP/1.1\r\n"
            "Accept: text/plain\r\nAccept-Language: zh-CN,zh;q=0.9\r\nConnection: Keep-Alive\r\n"
            "Host: two.test\r\nUser-Agent: " +
                agent + "\r\nX-Token: first\r\n\r\n");
  // The defaults are in the map now: a later field of the same name changes nothing.
  fields.AddField("User-Agent", "other");
  EXPECT_EQ(fields.Value("User-Agent"), agent);
}

TEST(CreateHttpClientTest, MakesEachKindAndNothingElse) {
  for (const int kind : {kHttpKind_Socket, kHttpKind_WinInet, kHttpKind_WinHttp}) {
    IHttpBase* client = nullptr;
    ASSERT_TRUE(CreateHttpClient(kind, &client)) << kind;
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->LastError(), kHttpErr_None);
    EXPECT_EQ(client->StatusCode(), 0);
    client->Release();
  }
  IHttpBase* client = reinterpret_cast<IHttpBase*>(&client);
  EXPECT_FALSE(CreateHttpClient(3, &client));
  EXPECT_EQ(client, nullptr);
  ReleaseHttpClient(client);  // nothing happens
}

}  // namespace
