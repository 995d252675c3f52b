// The sans-I/O parts of the stream: response header reader, chunked decoder, request text,
// cookies and the error category.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "download/chunked_decoder.h"
#include "download/cookie_jar.h"
#include "download/http_error.h"
#include "download/http_request.h"
#include "download/response_reader.h"

namespace {

using boost::system::error_code;
using dl::response_reader;

// status holds what status() reports even on failure. It is 200 for header errors that follow a
// valid status line, and 0 when the status line itself is rejected.
struct ReaderCase {
  const char* name;
  std::string input;
  bool post;
  response_reader::state state;
  int error;  // value of the "HTTP" category, 0 for none, -1 for end of stream
  int status;
  std::string rest;  // what is left of `input` after the header (when complete)
};

// Runs `input` through a reader in pieces of `step` bytes, then signals the end of stream.
response_reader ReadAll(const ReaderCase& c, std::size_t step, std::size_t& used) {
  // Feeds the input in slices of step bytes. It stops when the reader completes or takes less than
  // a whole slice. If the reader is still not complete, finish() marks the end of stream. used
  // returns how many input bytes were consumed, so the caller can check what remains after the
  // header.
  response_reader reader(c.post);
  used = 0;
  while (used < c.input.size() && !reader.complete()) {
    const std::string_view piece = std::string_view(c.input).substr(used, step);
    const std::size_t n = reader.feed(piece);
    used += n;
    // A short take means the reader stopped inside this slice, either at the end of the header or
    // on an error. The bytes after that point are not header and must not be fed.
    if (n < piece.size()) {
      break;
    }
  }
  // Ending the stream turns truncated input into an error. Empty input gives eof (the "nothing at
  // all" row), and a cut header gives a header error.
  if (!reader.complete()) {
    reader.finish();
  }
  return reader;
}

// For a GET an interim 100 and its empty line are skipped and the final response is read. For a
// POST the 100 itself ends the read with error 100, and the whole final response is left unread in
// rest.
TEST(ResponseReader, StatusAndHeaderTable) {
  using S = response_reader::state;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";
  const ReaderCase cases[] = {
      {"plain 200", ok + "abc", false, S::done, 0, 200, "abc"},
      {"206 no reason", "HTTP/1.1 206\r\nX:  v  \r\n\r\n", false, S::done, 0, 206, ""},
      {"100 skipped for GET", "HTTP/1.1 100 Continue\r\n\r\n" + ok, false, S::done, 0, 200, ""},
      {"100 ends a POST", "HTTP/1.1 100 Continue\r\n\r\n" + ok, true, S::done, 100, 100, ok},
      {"100 without empty line", "HTTP/1.1 100 Continue\r\nX: y\r\n\r\n", false, S::failed, 1, 100,
       ""},
      {"404 after the whole header", "HTTP/1.1 404 Not Found\r\nA: 1\r\nB: 2\r\n\r\nbody", false,
       S::done, 404, 404, "body"},
      {"416", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n\r\n", false,
       S::done, 416, 416, ""},
      {"302", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", false, S::done, 302, 302, ""},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n", false, S::done, 0, 200, ""},
      {"bare LF lines", "HTTP/1.1 200 OK\nA: b\n\n", false, S::done, 0, 200, ""},
      {"not HTTP", "ICY 200 OK\r\n\r\n", false, S::failed, 1, 0, ""},
      {"no minor version", "HTTP/1 200 OK\r\n\r\n", false, S::failed, 1, 0, ""},
      {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", false, S::failed, 1, 0, ""},
      {"status below 100", "HTTP/1.1 099 OK\r\n\r\n", false, S::failed, 1, 0, ""},
      {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", false, S::failed, 1, 0, ""},
      {"status not followed by blank", "HTTP/1.1 200OK\r\n\r\n", false, S::failed, 1, 0, ""},
      {"header without colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", false, S::failed, 2, 200, ""},
      {"empty header name", "HTTP/1.1 200 OK\r\n: v\r\n\r\n", false, S::failed, 2, 200, ""},
      {"blank in header name", "HTTP/1.1 200 OK\r\nBad Name: v\r\n\r\n", false, S::failed, 2, 200,
       ""},
      {"folded header line", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", false, S::failed, 2, 200, ""},
      {"control byte in value", std::string("HTTP/1.1 200 OK\r\nA: b\x01\r\n\r\n"), false,
       S::failed, 2, 200, ""},
      {"cut inside the header", "HTTP/1.1 200 OK\r\nA: b\r\n", false, S::failed, 2, 200, ""},
      {"cut inside the status line", "HTTP/1.1 20", false, S::failed, 1, 0, ""},
      {"nothing at all", "", false, S::failed, -1, 0, ""},
      {"over-long header line", "HTTP/1.1 200 OK\r\nA: " + std::string(20000, 'x') + "\r\n\r\n",
       false, S::failed, 2, 200, ""},
  };
  for (const ReaderCase& c : cases) {
    // Whole input at once and one byte at a time must agree.
    for (const std::size_t step : {c.input.size() + 1, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
      std::size_t used = 0;
      const response_reader reader = ReadAll(c, step, used);
      EXPECT_EQ(reader.current(), c.state);
      if (c.error == 0) {
        EXPECT_FALSE(reader.error());
      } else if (c.error < 0) {
        EXPECT_EQ(reader.error(), boost::asio::error::eof);
      } else {
        EXPECT_EQ(reader.error(), dl::make_http_error(c.error)) << reader.error().message();
      }
      EXPECT_EQ(reader.status(), c.status);
      if (c.state == S::done) {
        // Checks that exactly the header was consumed. For "plain 200", used equals the header
        // length and "abc" is left.
        EXPECT_EQ(c.input.substr(used), c.rest);
        // An interim 100 that ends the read leaves no response header.
        EXPECT_EQ(reader.headers().get("_status_code"), c.post ? "" : std::to_string(c.status));
      }
    }
  }
}

TEST(ResponseReader, KeepsHeaderNamesAndTrimmedValues) {
  response_reader reader;
  const std::string input =
      "HTTP/1.1 404 Not Found\r\ncontent-TYPE: \ttext/plain \r\nSet-Cookie: a=1\r\n"
      "Set-Cookie: b=2\r\nEmpty:\r\n\r\n";
  EXPECT_EQ(reader.feed(input), input.size());
  // Names keep the case they were sent with, values are trimmed of blanks and tabs on both sides,
  // and repeated headers stay in order. The status code comes first as the _status_code entry.
  EXPECT_EQ(reader.headers(), (dl::option_list{{"_status_code", "404"},
                                               {"content-TYPE", "text/plain"},
                                               {"Set-Cookie", "a=1"},
                                               {"Set-Cookie", "b=2"},
                                               {"Empty", ""}}));
}

// Decodes `input` split into two pieces at `split`, with an output buffer of `out_size`.
std::string Decode(dl::chunked_decoder& decoder, std::string_view input, std::size_t split,
                   std::size_t out_size) {
  // The buffer size caps the output of one decode call, so a 1-byte buffer forces one call per
  // payload byte. A call that neither consumes nor produces ends work on the current piece.
  std::string out;
  std::vector<char> buffer(out_size);
  for (std::string_view piece : {input.substr(0, split), input.substr(split)}) {
    while (!piece.empty() && !decoder.done() && !decoder.failed()) {
      const auto r = decoder.decode(piece, buffer);
      out.append(buffer.data(), r.produced);
      piece.remove_prefix(r.consumed);
      if (r.consumed == 0 && r.produced == 0) {
        break;
      }
    }
  }
  return out;
}

TEST(ChunkedDecoder, EverySplitPointAndOutputSize) {
  // A 5-byte chunk, then a 1-byte chunk holding a blank whose size line carries an extension, then
  // 0xA = 10 bytes, then the last chunk with a trailer. The output is 5 + 1 + 10 = 16 bytes.
  const std::string body =
      "5\r\nhello\r\n1;ext=1\r\n \r\nA\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n";
  // split runs up to body.size() inclusive, so it covers every byte boundary, including an empty
  // first or second piece.
  for (std::size_t split = 0; split <= body.size(); ++split) {
    for (const std::size_t out_size : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      SCOPED_TRACE("split " + std::to_string(split) + " out " + std::to_string(out_size));
      dl::chunked_decoder decoder;
      EXPECT_EQ(Decode(decoder, body, split, out_size), "hello 0123456789");
      EXPECT_TRUE(decoder.done());
    }
  }
}

TEST(ChunkedDecoder, StopsAtTheEndOfTheBody) {
  dl::chunked_decoder decoder;
  const std::string input = "3\r\nabc\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n";
  char out[16];
  // Consumed is 13 bytes: "3\r\n" (3) + "abc\r\n" (5) + "0\r\n" (3) + "\r\n" (2). Decoding stops
  // there, and the next response is left untouched.
  const auto r = decoder.decode(input, out);
  EXPECT_TRUE(decoder.done());
  EXPECT_EQ(r.produced, 3u);
  EXPECT_EQ(input.substr(r.consumed), "HTTP/1.1 200 OK\r\n");  // the next response is left
}

TEST(ChunkedDecoder, InvalidEncodingsFail) {
  const char* const cases[] = {
      "3\r\nabcX\r\n",         // payload not followed by CRLF
      "3\r\nabc\rX",           // CR without LF
      "g\r\n",                 // not a hexadecimal size
      "\r\n",                  // empty size
      "3\nabc\r\n",            // size line without CR
      "ffffffffffffffff\r\n",  // size too large
      "0\r\nbad\n\r\n",        // trailer line without CR
      "0\r\n\rX",              // final line broken
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    dl::chunked_decoder decoder;
    // Split 0 makes the first piece empty, so the whole input arrives in the second piece.
    Decode(decoder, input, 0, 64);
    EXPECT_TRUE(decoder.failed());
    EXPECT_EQ(decoder.error(), dl::make_error_code(dl::http_errc::invalid_chunked_encoding));
  }
}

TEST(RequestText, PlainGetAndRangeRequest) {
  // The jar stays empty, so no request here gets a Cookie header.
  dl::cookie_jar jar;
  // Options starting with an underscore are never sent as header lines. _request_method sets the
  // method, _request_body becomes the body with Content-Length 3 for "a=b", and _private is
  // dropped. Host and User-Agent options replace the defaults in their fixed places, and other
  // headers follow Connection.
  const struct {
    const char* name;
    const char* url;
    dl::option_list options;
    std::string expected;
  } cases[] = {
      {"plain GET",
       "http://example.com",
       {},
       "GET / HTTP/1.1\r\nHost: example.com\r\nAccept: text/html, application/xhtml+xml, */*\r\n"
       "User-Agent: Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko\r\n"
       "Connection: close\r\n\r\n"},
      {"range request",
       "http://example.com:8080/d/setup.exe?v=2#f",
       {{"Connection", "keep-alive"}, {"Range", "bytes=100-199"}},
       "GET /d/setup.exe?v=2#f HTTP/1.1\r\nHost: example.com:8080\r\n"
       "Accept: text/html, application/xhtml+xml, */*\r\n"
       "User-Agent: Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko\r\n"
       "Connection: keep-alive\r\nRange: bytes=100-199\r\n\r\n"},
      {"options in their fixed places",
       "https://h:443/p",
       {{"X-First", "1"},
        {"User-Agent", "agent"},
        {"_request_method", "POST"},
        {"_request_body", "a=b"},
        {"_private", "never sent"},
        {"Host", "other"}},
       "POST /p HTTP/1.1\r\nHost: other\r\nAccept: text/html, application/xhtml+xml, */*\r\n"
       "User-Agent: agent\r\nConnection: close\r\nX-First: 1\r\nContent-Length: 3\r\n\r\na=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dl::parsed_url url(c.url);
    error_code ec;
    const dl::http_request request = dl::build_request(c.options, url, jar, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(request.text, c.expected);
  }
}

TEST(RequestText, UrlOptionReplacesTheAddressAndIsRecorded) {
  dl::cookie_jar jar;
  dl::parsed_url url("http://old.example/a");
  error_code ec;
  const dl::http_request request =
      dl::build_request({{"_url", "http://new.example:81/b"}, {"Range", "bytes=0-"}}, url, jar, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(url.host(), "new.example");
  EXPECT_TRUE(request.text.starts_with("GET /b HTTP/1.1\r\nHost: new.example:81\r\n"));
  EXPECT_EQ(request.record.get("_url"), "http://new.example:81/b");
  EXPECT_EQ(request.record.get("_path"), "/b");
  EXPECT_EQ(request.record.get("Range"), "bytes=0-");
  EXPECT_EQ(request.record.get("Connection"), "close");

  // An unparsable _url gives invalid_argument and leaves url as the previous call set it.
  dl::build_request({{"_url", "not a url"}}, url, jar, ec);
  EXPECT_EQ(ec, boost::system::errc::invalid_argument);
  EXPECT_EQ(url.host(), "new.example");
}

TEST(CookieJar, MatchesDomainPathSecureAndExpiry) {
  using namespace std::chrono_literals;
  // A fixed time point keeps every expiry check independent of the real clock.
  const auto now = dl::cookie_jar::clock::from_time_t(1700000000);  // 2023-11-14
  dl::cookie_jar jar;
  const dl::parsed_url origin("https://www.example.com/dl/app/file.exe");
  jar.set_cookie("host=1", origin, now);
  // The leading dot and the capital letter are ignored, so the cookie matches example.com and any
  // host below it.
  jar.set_cookie("dom=2; Domain=.Example.com; Path=/", origin, now);
  jar.set_cookie("sec=3; Secure; Path=/", origin, now);
  jar.set_cookie("short=4; Max-Age=60; Path=/", origin, now);
  jar.set_cookie("old=5; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Path=/", origin, now);
  jar.set_cookie("future=6; expires=Fri, 01-Jan-2100 00:00:00 GMT; path=/", origin, now);
  jar.set_cookie("foreign=7; Domain=other.com", origin, now);  // refused
  jar.set_cookie("broken", origin, now);                       // no "="
  // The expected headers list host=8 after the cookies set before it, so the replacement takes the
  // last place.
  jar.set_cookie("host=8", origin, now);                       // replaces host=1

  // host has no Path, so it gets the origin's directory /dl/app. That path matches /dl/app/x but
  // not /dl/other, nor /dl/apple, which shares the text but not a whole path segment. Secure drops
  // sec over http, short expires after its 60 s, old is already expired when set, and
  // badexample.com fails the domain match because it is not a subdomain.
  const struct {
    const char* url;
    std::chrono::seconds later;
    const char* expected;
  } cases[] = {
      {"https://www.example.com/dl/app/x", 0s, "dom=2; sec=3; short=4; future=6; host=8"},
      {"https://www.example.com/dl/other", 0s, "dom=2; sec=3; short=4; future=6"},
      {"https://www.example.com/dl/apple", 0s, "dom=2; sec=3; short=4; future=6"},
      {"http://www.example.com/dl/app/x", 0s, "dom=2; short=4; future=6; host=8"},
      {"https://cdn.example.com/", 0s, "dom=2"},  // only "dom" names a domain
      {"https://example.com/", 0s, "dom=2"},
      {"https://badexample.com/", 0s, ""},
      {"https://www.example.com/dl/app/x", 120s, "dom=2; sec=3; future=6; host=8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(jar.cookie_header(dl::parsed_url(c.url), now + c.later), c.expected);
  }

  // Max-Age=0 deletes a cookie.
  jar.set_cookie("dom=gone; Domain=example.com; Path=/; Max-Age=0", origin, now);
  EXPECT_EQ(jar.cookie_header(dl::parsed_url("https://cdn.example.com/"), now), "");
  EXPECT_EQ(jar.cookie_header(dl::parsed_url("https://www.example.com/"), now),
            "sec=3; short=4; future=6");
}

TEST(HttpErrorCategory, Messages) {
  const struct {
    int value;
    const char* message;
  } cases[] = {
      {1, "Malformed status line"},
      {2, "Malformed response headers"},
      {10, "invalid type requested from entry"},
      {11, "Invalid chunked encoding"},
      {12, "Invalid redirect address"},
      {100, "Continue"},
      {206, "Partial content"},
      {302, "Found"},
      {404, "Not found"},
      {416, "Requested range not satisfiable"},
      {505, "HTTP version not supported"},
      {306, "Unknown HTTP error"},
      {999, "Unknown HTTP error"},
  };
  // The category name is "HTTP". Values 306 and 999 have no message of their own and fall back to
  // the generic text.
  EXPECT_STREQ(dl::http_category().name(), "HTTP");
  for (const auto& c : cases) {
    EXPECT_EQ(dl::make_http_error(c.value).message(), c.message);
  }
  // The check compares the category as well as the value, so a generic-category 404 is not an HTTP
  // 404.
  EXPECT_TRUE(dl::is_http_error(dl::make_http_error(404), 404));
  EXPECT_FALSE(dl::is_http_error(error_code(404, boost::system::generic_category()), 404));
}

}  // namespace
