// The HTTP stream against the scripted loopback server.
#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "download/http_error.h"
#include "download/http_stream.h"
#include "download/tls_context.h"
#include "tests/download/StreamOpen.h"
#include "tests/server/TestServer.h"

namespace {

using boost::system::error_code;
using testserver::Framing;
using testserver::Reply;
using testserver::TestServer;
namespace asio = boost::asio;

// The request tests expect these two lines right after Host and before Connection, and the cookie
// test expects the Cookie line directly after the agent line, so the order of the lines is
// checked, not just their presence.
constexpr const char* kAccept = "Accept: text/html, application/xhtml+xml, */*\r\n";
constexpr const char* kAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko\r\n";

// Each test owns one io_context. The helpers below start an asynchronous operation and then run
// that context until its handler has stored a result, so the tests read as straight-line code.
class HttpStreamTest : public ::testing::Test {
 protected:
  // Runs the I/O context until `done` holds a value (at most 20 s without progress).
  template <typename T>
  void RunUntil(const std::optional<T>& done) {
    dltest::RunUntil(io, done);
    // An ASSERT inside a helper returns only from the helper, not from the test. The callers
    // therefore still handle an empty optional themselves: SendRequest uses value_or, and ReadBody
    // checks the optional after this call.
    ASSERT_TRUE(done.has_value()) << "operation did not complete";
  }

  // Parses the URL and opens the stream through the shared test opener, returning the error the
  // open completed with.
  error_code AsyncOpen(dl::http_stream& stream, const std::string& url) {
    return dltest::OpenStream(stream, dl::parsed_url(url));
  }

  error_code SendRequest(dl::http_stream& stream, const dl::option_list& options) {
    std::optional<error_code> result;
    stream.async_send_request(options, [&](const error_code& ec) { result = ec; });
    RunUntil(result);
    // If the handler never ran, the caller sees asio::error::timed_out rather than an empty
    // result.
    return result.value_or(asio::error::timed_out);
  }

  // Reads the body to its end in 2048-byte reads; returns the bytes and the final error.
  std::pair<std::string, error_code> ReadBody(dl::http_stream& stream) {
    std::string body;
    char buffer[2048];
    for (;;) {
      // A fresh optional on each pass, so the result of the previous read is never taken for this
      // one.
      std::optional<std::pair<error_code, std::size_t>> result;
      stream.async_read_some(asio::buffer(buffer),
                             [&](const error_code& ec, std::size_t n) { result.emplace(ec, n); });
      RunUntil(result);
      if (!result) {
        return {body, asio::error::timed_out};
      }
      // The bytes are appended before the error is checked, so a read that returns data together
      // with an error keeps that data. The dropped-body case relies on this: it expects the first
      // 4000 bytes and then connection_reset.
      body.append(buffer, result->second);
      if (result->first) {
        return {body, result->first};
      }
    }
  }

  // Points the stream at the test CA so that TLS servers verify. The TLS test builds its streams
  // by hand so it can leave the CA out.
  std::unique_ptr<dl::http_stream> MakeStream() {
    auto stream = std::make_unique<dl::http_stream>(io);
    stream->set_ca_file(TestServer::CaFile());
    return stream;
  }

  asio::io_context io;
};

TEST_F(HttpStreamTest, SendsTheExactRequestText) {
  TestServer server;
  server.Route("/file.exe", testserver::Text("data"));
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* name;
    dl::option_list options;
    std::string expected;
  } cases[] = {
      {"plain GET",
       {},
       "GET /file.exe HTTP/1.1\r\nHost: " + host + "\r\n" + kAccept + kAgent +
           "Connection: close\r\n\r\n"},
      {"range request",
       {{"Range", "bytes=1024-2047"}, {"Connection", "keep-alive"}},
       "GET /file.exe HTTP/1.1\r\nHost: " + host + "\r\n" + kAccept + kAgent +
           "Connection: keep-alive\r\nRange: bytes=1024-2047\r\n\r\n"},
  };
  // Each case opens a new stream and compares the whole request text, so any extra, missing or
  // reordered header fails the case. A Connection option replaces the default "close" in the same
  // position, and Range comes after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MakeStream();
    stream->set_request_options(c.options);
    error_code ec = AsyncOpen(*stream, server.Url("/file.exe"));
    ASSERT_FALSE(ec) << ec.message();
    // The server records every request it receives, and the open sends exactly one here, so the
    // last one is this case's request.
    EXPECT_EQ(server.Requests().back().text, c.expected);
    EXPECT_EQ(stream->request_record().get("_path"), "/file.exe");
  }
}

TEST_F(HttpStreamTest, ResponsesAndBodies) {
  // The expected payload for any reply generated with seed 7 and 5000 bytes; several cases compare
  // against this one string whatever their framing.
  const std::string generated = testserver::GeneratedBytes(7, 0, 5000);
  Reply chunked = testserver::Generated(5000, 7, false);
  chunked.framing = Framing::kChunked;
  // With 7-byte chunks, 5000 bytes go out as 714 chunks of 7 and a last chunk of 2, which is 715
  // chunks in all. This exercises many chunk-size lines and boundaries.
  chunked.chunkSize = 7;
  Reply unframed = testserver::Text("until the end");
  // No length and no chunking: the body can end only when the server closes the connection.
  unframed.framing = Framing::kNone;
  Reply continued = testserver::Text("after continue");
  continued.sendContinue = true;
  Reply notFound = testserver::Text("missing", 404);
  // The test checks this header after the open, to show that a 404 response was read through its
  // last header line.
  notFound.headers = {{"X-Last", "seen"}};
  Reply badStatus;
  // The status line has no code.
  badStatus.raw = "HTTP/1.1 OK\r\n\r\n";
  Reply badHeader;
  badHeader.raw = "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n";
  Reply badChunk;
  // The 3-byte chunk is followed by "XX" instead of "\r\n". The case expects "abc" to be delivered
  // before the error is reported.
  badChunk.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXX";
  Reply cutBody = testserver::Generated(10000, 3, false);
  cutBody.dropAfterBodyBytes = 4000;
  Reply empty = testserver::Text("", 204);

  const struct {
    const char* name;
    Reply reply;
    dl::option_list options;
    error_code open_error;
    std::string body;
    error_code read_error;
  } cases[] = {
      {"content-length",
       testserver::Generated(5000, 7, false),
       {},
       {},
       generated,
       asio::error::eof},
      {"range honoured",
       testserver::Generated(5000, 7, true),
       {{"Range", "bytes=100-199"}},
       {},
       generated.substr(100, 100),
       asio::error::eof},
      {"chunked", chunked, {}, {}, generated, asio::error::eof},
      {"no length: ends at close", unframed, {}, {}, "until the end", asio::error::eof},
      {"100 Continue skipped", continued, {}, {}, "after continue", asio::error::eof},
      {"204 has no body", empty, {}, dl::make_http_error(204), "", asio::error::eof},
      {"404 after the whole header",
       notFound,
       {},
       dl::make_http_error(404),
       "missing",
       asio::error::eof},
      {"416",
       testserver::Generated(100, 1, true),
       {{"Range", "bytes=5000-"}},
       dl::make_http_error(416),
       "",
       asio::error::eof},
      {"malformed status line",
       badStatus,
       {},
       dl::make_http_error(1),
       "",
       asio::error::not_connected},
      {"malformed header", badHeader, {}, dl::make_http_error(2), "", asio::error::not_connected},
      {"bad chunk terminator", badChunk, {}, {}, "abc", dl::make_http_error(11)},
      {"connection dropped inside the body",
       cutBody,
       {},
       {},
       testserver::GeneratedBytes(3, 0, 4000),
       asio::error::connection_reset},
  };
  // Each case gets its own server. An HTTP status error from the open still leaves the body
  // readable, as the 404 case shows with "missing". The two malformed heads leave nothing to read,
  // and reading then fails with not_connected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Route("/r", c.reply);
    auto stream = MakeStream();
    stream->set_request_options(c.options);
    error_code ec = AsyncOpen(*stream, server.Url("/r"));
    EXPECT_EQ(ec, c.open_error) << ec.message();
    const auto [body, read_error] = ReadBody(*stream);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(read_error, c.read_error) << read_error.message();
    if (c.open_error == dl::make_http_error(404)) {
      // The header was read to its end: the last line is there.
      EXPECT_EQ(stream->response_options().get("X-Last"), "seen");
      EXPECT_EQ(stream->response_options().get("_status_code"), "404");
    }
  }
  // The message text of the 416 error is checked as well as its code.
  EXPECT_EQ(dl::make_http_error(416).message(), "Requested range not satisfiable");
}

// A line cut at every byte of a chunked reply: inside the status line and the header lines,
// at the end of the head, on a chunk-size line, inside a chunk and its "\r\n", and before
// the last empty line. A cut head fails the open; a cut body ends in an error that is not
// the end of the body, after exactly the payload that arrived before the cut.
TEST_F(HttpStreamTest, ACutAtEveryByteIsAnErrorAndNothingPastIt) {
  constexpr std::size_t kBodySize = 30;
  constexpr std::size_t kChunk = 7;
  const std::string payload = testserver::GeneratedBytes(4, 0, kBodySize);
  Reply reply = testserver::Generated(kBodySize, 4, false);
  reply.framing = Framing::kChunked;
  reply.chunkSize = kChunk;
  reply.headers = {{"X-Line", "value"}};
  // The reply as the server sends it, and for each byte whether it is payload.
  const std::string head =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n"
      "X-Line: value\r\n\r\n";
  // Rebuilds byte for byte what the server sends for this reply. isPayload runs in step with it,
  // holding '\1' for each payload byte and '\0' for each framing byte.
  std::string wire = head;
  std::string isPayload(head.size(), '\0');
  const auto frame = [&](const std::string& text) {
    wire += text;
    isPayload.append(text.size(), '\0');
  };
  // 30 bytes in 7-byte chunks gives chunk sizes 7, 7, 7, 7 and 2. The size lines are written in
  // hex, as chunked framing needs.
  for (std::size_t at = 0; at < kBodySize; at += kChunk) {
    const std::string data = payload.substr(at, kChunk);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    frame(size);
    wire += data;
    isPayload.append(data.size(), '\1');
    frame("\r\n");
  }
  // The zero-size chunk followed by the empty line that ends the reply.
  frame("0\r\n\r\n");

  // The same cuts are run over plain TCP and over TLS.
  for (const auto tls : {TestServer::Tls::kOff, TestServer::Tls::kTrusted}) {
    SCOPED_TRACE(tls == TestServer::Tls::kOff ? "plain" : "TLS");
    TestServer server(tls);
    // Every route is registered before any request is made, one route per cut position from 0 to
    // wire.size(). The last route is the whole reply, uncut.
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
      reply.cutAfterBytes = static_cast<std::int64_t>(cut);
      server.Route("/cut" + std::to_string(cut), reply);
    }
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
      // The trace shows up to 8 bytes before the cut, followed by "|". For a cut at 3 that is the
      // first three bytes of the status line.
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes: \"" +
                   wire.substr(cut > 8 ? cut - 8 : 0, std::min<std::size_t>(cut, 8)) + "|\"");
      auto stream = MakeStream();
      error_code ec = AsyncOpen(*stream, server.Url("/cut" + std::to_string(cut)));
      // Any cut inside the head must fail the open, and reading afterwards must give no bytes and
      // an error.
      if (cut < head.size()) {
        EXPECT_TRUE(ec) << "a cut head was taken for a whole one";
        const auto [body, read_error] = ReadBody(*stream);
        EXPECT_EQ(body, "");
        EXPECT_TRUE(read_error);
        continue;
      }
      ASSERT_FALSE(ec) << ec.message();
      const auto [body, read_error] = ReadBody(*stream);
      // The payload that arrived is the count of '\1' entries before the cut. For example, cutting
      // 5 bytes after the head ends takes "7\r\n" and 2 data bytes, so arrived is 2.
      const auto arrived = static_cast<std::size_t>(std::count(
          isPayload.begin(), isPayload.begin() + static_cast<std::ptrdiff_t>(cut), '\1'));
      EXPECT_EQ(body, payload.substr(0, arrived));
      // Only the complete reply may end in eof. A cut that loses nothing but the final "0\r\n\r\n"
      // must still report a different error.
      if (cut < wire.size()) {
        EXPECT_TRUE(read_error && read_error != asio::error::eof)
            << "a cut body was taken for a whole one: " << read_error.message();
      } else {
        EXPECT_EQ(read_error, asio::error::eof) << read_error.message();
      }
    }
  }
}

TEST_F(HttpStreamTest, ResponseFieldsAndFlags) {
  TestServer server;
  Reply reply = testserver::Generated(300, 2, true);
  // The header name is lower-case, yet content_type() still returns its value.
  reply.headers = {{"content-type", "application/octet-stream"}};
  reply.keepAlive = false;
  server.Route("/f", reply);
  auto stream = MakeStream();
  // A range of 0-99 on a 300-byte file should give 206, a length of 100 and the Content-Range
  // checked below.
  stream->set_request_options({{"Range", "bytes=0-99"}, {"Connection", "keep-alive"}});
  error_code ec = AsyncOpen(*stream, server.Url("/f"));
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(stream->status_code(), 206);
  EXPECT_EQ(stream->content_type(), "application/octet-stream");
  EXPECT_EQ(stream->content_length(), 100);
  EXPECT_EQ(stream->response_options().get("Content-Range"), "bytes 0-99/300");
  // The request asked for keep-alive, but the server's answer decides the flag.
  EXPECT_FALSE(stream->keep_alive());  // the server said "close"
  EXPECT_FALSE(stream->chunked());
}

TEST_F(HttpStreamTest, RedirectsFollowedByOpen) {
  const struct {
    const char* name;
    int chain;  // redirects before the file
    int max_redirects;
    error_code expected;
    std::size_t requests;
  } cases[] = {
      {"five redirects", 5, 5, {}, 6},
      {"six redirects", 6, 5, dl::make_http_error(302), 6},
      {"limit 0", 1, 0, dl::make_http_error(302), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    // Builds /r0 through /r(chain-1), each redirecting to the next path; /r1 answers 301 so that
    // both redirect codes are followed. For "six redirects" with a limit of 5, requests reach /r0
    // through /r5, the sixth redirect is returned as the 302 error, and /r6 is never asked.
    for (int i = 0; i < c.chain; ++i) {
      server.Route(
          "/r" + std::to_string(i),
          testserver::Redirect(i == 1 ? 301 : 302, server.Url("/r" + std::to_string(i + 1))));
    }
    server.Route("/r" + std::to_string(c.chain), testserver::Text("end"));
    auto stream = MakeStream();
    stream->set_max_redirects(c.max_redirects);
    error_code ec = AsyncOpen(*stream, server.Url("/r0"));
    EXPECT_EQ(ec, c.expected) << ec.message();
    EXPECT_EQ(server.RequestCount(), c.requests);
  }
}

TEST_F(HttpStreamTest, RelativeLocationsAreMadeAbsolute) {
  const struct {
    const char* location;
    const char* target;
  } cases[] = {
      {"setup.exe", "/dl/v2/setup.exe"},  // replaces the last segment
      {"sub/setup.exe", "/dl/v2/sub/setup.exe"},
      {"/mirror/setup.exe", "/mirror/setup.exe"},  // an absolute path replaces the whole path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    TestServer server;
    server.Route("/dl/v2/old.exe", testserver::Redirect(302, c.location));
    server.Route(c.target, testserver::Text("file"));
    auto stream = MakeStream();
    // The query holds a slash. If it were resolved as part of the path, "setup.exe" would not land
    // on /dl/v2/setup.exe as expected.
    error_code ec = AsyncOpen(*stream, server.Url("/dl/v2/old.exe?from=a/b"));
    ASSERT_FALSE(ec) << ec.message();
    // location() reports the absolute URL after resolution, not the Location header as sent.
    EXPECT_EQ(stream->location(), server.Url(c.target));
    EXPECT_EQ(server.Requests().back().target, c.target);
    EXPECT_EQ(ReadBody(*stream).first, "file");
  }
}

TEST_F(HttpStreamTest, WithoutRedirectsTheRedirectIsTheResult) {
  TestServer server;
  server.Route("/a", testserver::Redirect(302, "b"));
  server.Route("/b", testserver::Text("b"));
  auto stream = MakeStream();
  stream->set_max_redirects(0);
  // With no redirects allowed, the 302 becomes the open's result. The relative "b" is still
  // resolved against /a, to /b, but /b is never requested.
  EXPECT_EQ(AsyncOpen(*stream, server.Url("/a")), dl::make_http_error(302));
  EXPECT_EQ(stream->location(), server.Url("/b"));
  EXPECT_EQ(server.RequestCount(), 1u);

  // A redirect without a usable address.
  TestServer broken;
  Reply noLocation;
  // A 301 with no Location header.
  noLocation.status = 301;
  broken.Route("/a", noLocation);
  EXPECT_EQ(AsyncOpen(*MakeStream(), broken.Url("/a")),
            dl::make_error_code(dl::http_errc::invalid_redirect));
}

// A redirect from https to http would hand the rest of the download to anyone on the path.
TEST_F(HttpStreamTest, RefusesARedirectFromHttpsToHttp) {
  TestServer clear;
  clear.Route("/f", testserver::Text("in clear"));
  TestServer secure(TestServer::Tls::kTrusted);
  secure.Route("/f", testserver::Redirect(302, clear.Url("/f")));
  secure.Route("/g", testserver::Redirect(302, secure.Url("/h")));
  secure.Route("/h", testserver::Text("still secure"));
  auto stream = MakeStream();
  error_code ec = AsyncOpen(*stream, secure.Url("/f"));
  EXPECT_EQ(ec, dl::make_error_code(dl::http_errc::invalid_redirect)) << ec.message();
  // The plain server was never contacted; the downgrade was refused before any request was sent to
  // it.
  EXPECT_EQ(clear.RequestCount(), 0u);
  // A redirect that stays on https is followed as usual.
  stream = MakeStream();
  ec = AsyncOpen(*stream, secure.Url("/g"));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(ReadBody(*stream).first, "still secure");
}

TEST_F(HttpStreamTest, KeepAliveSecondRequestOnTheSameConnection) {
  // The second request must succeed on the same connection whether or not the first body was read.
  // When the first body is left unread, the 30000 bytes still on the connection must not be taken
  // for the second response.
  for (const bool read_first_body : {true, false}) {
    SCOPED_TRACE(read_first_body ? "first body read" : "first body left unread");
    TestServer server;
    server.Route("/f", testserver::Generated(50000, 9, true));
    auto stream = MakeStream();
    stream->set_request_options({{"Connection", "keep-alive"}, {"Range", "bytes=0-29999"}});
    ASSERT_FALSE(AsyncOpen(*stream, server.Url("/f")));
    EXPECT_TRUE(stream->keep_alive());
    if (read_first_body) {
      EXPECT_EQ(ReadBody(*stream).first, testserver::GeneratedBytes(9, 0, 30000));
    }
    // bytes=30000- on a 50000-byte file asks for the last 20000 bytes, which are checked below.
    ASSERT_FALSE(SendRequest(*stream, {{"Connection", "keep-alive"}, {"Range", "bytes=30000-"}}));
    EXPECT_EQ(ReadBody(*stream), std::make_pair(testserver::GeneratedBytes(9, 30000, 20000),
                                                error_code(asio::error::eof)));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Same connection and second request on it, with the server having accepted only one
    // connection in all.
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(requests[1].indexOnConnection, 1);
    EXPECT_EQ(server.ConnectionCount(), 1);
  }
}

TEST_F(HttpStreamTest, SendRequestNeedsAnOpenConnection) {
  TestServer server;
  server.Route("/f", testserver::Text("x"));
  auto stream = MakeStream();
  // Before any open, and again after close, sending a request fails with network_reset.
  EXPECT_EQ(SendRequest(*stream, {}), asio::error::network_reset);
  ASSERT_FALSE(AsyncOpen(*stream, server.Url("/f")));
  error_code ec;
  stream->close(ec);
  EXPECT_FALSE(stream->is_open());
  EXPECT_EQ(SendRequest(*stream, {}), asio::error::network_reset);
}

TEST_F(HttpStreamTest, CookiesSetByAResponseGoWithTheNextRequest) {
  TestServer server;
  Reply login = testserver::Text("ok");
  // Only sid has a path that covers /file; the Path=/x cookie must not be sent there.
  login.headers = {{"Set-Cookie", "sid=abc123; Path=/"}, {"Set-Cookie", "other=1; Path=/x"}};
  server.Route("/login", login);
  server.Route("/file", testserver::Text("file"));
  auto stream = MakeStream();
  error_code ec = AsyncOpen(*stream, server.Url("/login"));
  ASSERT_FALSE(ec);
  // The stream is closed and reopened; the cookie from the first response must still go with the
  // second request.
  stream->close(ec);
  ec = AsyncOpen(*stream, server.Url("/file"));
  ASSERT_FALSE(ec);
  const std::string text = server.Requests().back().text;
  // The Cookie line must sit between the agent line and the Connection line.
  EXPECT_NE(text.find(std::string(kAgent) + "Cookie: sid=abc123\r\nConnection: close\r\n"),
            std::string::npos)
      << text;
}

TEST_F(HttpStreamTest, CloseAbortsPendingOperations) {
  TestServer server;
  Reply stall = testserver::Generated(100000);
  // The server sends 10 body bytes and then neither sends more nor closes.
  stall.stallAfterBodyBytes = 10;
  server.Route("/stall", stall);
  Reply slow = testserver::Text("late");
  slow.headerDelay = std::chrono::seconds(30);
  server.Route("/slow", slow);

  auto stream = MakeStream();
  ASSERT_FALSE(AsyncOpen(*stream, server.Url("/stall")));
  std::optional<std::pair<error_code, std::size_t>> read;
  char buffer[2048];
  std::size_t received = 0;
  // A std::function rather than a plain lambda, so the handler can pass itself to the next read.
  std::function<void(const error_code&, std::size_t)> on_read = [&](const error_code& ec,
                                                                    std::size_t n) {
    received += n;
    if (!ec && received < 10) {
      // Keep reading until the 10 bytes that will ever arrive have come in.
      stream->async_read_some(asio::buffer(buffer), on_read);
    } else if (!ec) {
      // Everything the server sends has arrived; the next read waits until close.
      stream->async_read_some(asio::buffer(buffer),
                              [&](const error_code& e, std::size_t m) { read.emplace(e, m); });
      // The close is posted so that it runs after the pending read has been started, which makes
      // the abort the only way that read can finish.
      asio::post(io, [&] {
        error_code ignored;
        stream->close(ignored);
      });
    } else {
      read.emplace(ec, n);
    }
  };
  stream->async_read_some(asio::buffer(buffer), on_read);
  RunUntil(read);
  EXPECT_EQ(read->first, asio::error::operation_aborted);

  // An open waiting for the header.
  auto second = MakeStream();
  std::optional<error_code> opened;
  // This open waits for a header the server holds back for 30 seconds; the timer closes the stream
  // after 200 ms.
  second->async_open(dl::parsed_url(server.Url("/slow")),
                     [&](const error_code& ec) { opened = ec; });
  asio::steady_timer timer(io, std::chrono::milliseconds(200));
  timer.async_wait([&](const error_code&) {
    error_code ignored;
    second->close(ignored);
  });
  RunUntil(opened);
  EXPECT_EQ(*opened, asio::error::operation_aborted);
}

TEST_F(HttpStreamTest, OpenGivesUpAfterItsTimeout) {
  TestServer server;
  Reply slow = testserver::Text("late");
  slow.headerDelay = std::chrono::seconds(30);
  server.Route("/slow", slow);
  auto stream = MakeStream();
  // 300 ms against a 30-second header delay: the open must time out and leave the stream closed.
  stream->set_open_timeout(std::chrono::milliseconds(300));
  error_code ec = AsyncOpen(*stream, server.Url("/slow"));
  EXPECT_EQ(ec, asio::error::timed_out);
  EXPECT_FALSE(stream->is_open());
}

// A head that trickles in, one line every 200 ms (ten seconds in all), never lets a single
// read wait for long; the head's own deadline ends it, with an open timeout and without one
// (as for a range connection).
TEST_F(HttpStreamTest, AHeadThatTricklesInMeetsItsDeadline) {
  TestServer server;
  Reply trickle = testserver::Text("late");
  trickle.headerLineDelay = std::chrono::milliseconds(200);
  // 50 lines at 200 ms each is about 10 seconds of head. The 700 ms head deadline must end the
  // open well before that, even though each single read completes quickly.
  for (int i = 0; i < 50; ++i) {
    trickle.headers.emplace_back("X-Line-" + std::to_string(i), "x");
  }
  server.Route("/trickle", trickle);
  for (const std::chrono::milliseconds open_timeout :
       {std::chrono::milliseconds(2000), std::chrono::milliseconds::zero()}) {
    // The trace shows the open timeout in milliseconds; 0 is the case without one.
    SCOPED_TRACE(open_timeout.count());
    auto stream = MakeStream();
    stream->set_open_timeout(open_timeout);
    stream->set_head_deadline(std::chrono::milliseconds(700));
    const error_code ec = AsyncOpen(*stream, server.Url("/trickle"));
    EXPECT_EQ(ec, asio::error::timed_out) << ec.message();
    EXPECT_FALSE(stream->is_open());
  }
}

TEST_F(HttpStreamTest, RefusesUnsupportedProtocolsAndUnreachableHosts) {
  auto stream = MakeStream();
  // The same stream is reused for the second open after this refusal.
  error_code ec = AsyncOpen(*stream, "ftp://127.0.0.1/x");
  EXPECT_EQ(ec, asio::error::operation_not_supported);

  // A port nobody listens on: take one from a server that has stopped.
  std::string url;
  {
    // The server is destroyed at the end of this block, so its port is closed when the URL is
    // used.
    TestServer gone;
    url = gone.Url("/x");
  }
  ec = AsyncOpen(*stream, url);
  EXPECT_EQ(ec, asio::error::connection_refused) << ec.message();
}

TEST_F(HttpStreamTest, TlsVerifiesChainAndHostName) {
  const std::string body = testserver::GeneratedBytes(5, 0, 100000);
  const struct {
    const char* name;
    TestServer::Tls tls;
    bool use_ca;
    bool verify;
    const char* host;
    long refusal;  // the verification result of a refused certificate, else X509_V_OK
  } cases[] = {
      {"trusted, by address", TestServer::Tls::kTrusted, true, true, "127.0.0.1", X509_V_OK},
      {"trusted, by name", TestServer::Tls::kTrusted, true, true, "localhost", X509_V_OK},
      {"test CA not given", TestServer::Tls::kTrusted, false, true, "127.0.0.1",
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"wrong host name", TestServer::Tls::kWrongHost, true, true, "localhost",
       X509_V_ERR_HOSTNAME_MISMATCH},
      {"untrusted chain", TestServer::Tls::kUntrusted, true, true, "127.0.0.1",
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"expired", TestServer::Tls::kExpired, true, true, "localhost", X509_V_ERR_CERT_HAS_EXPIRED},
      {"untrusted chain, verification off", TestServer::Tls::kUntrusted, false, false, "127.0.0.1",
       X509_V_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.tls);
    server.Route("/f", testserver::Generated(100000, 5));
    // Built by hand instead of with MakeStream, so that the test CA can be left out.
    auto stream = std::make_unique<dl::http_stream>(io);
    stream->set_ca_file(c.use_ca ? TestServer::CaFile() : "");
    stream->set_verify_certificate(c.verify);
    // The host is written per case. The wrong-host and expired certificates are reached by name,
    // and the address cases check that an IP literal is matched as well.
    const error_code ec = AsyncOpen(
        *stream, "https://" + std::string(c.host) + ":" + std::to_string(server.Port()) + "/f");
    // X509_V_OK marks the cases that must open and deliver all 100000 bytes. Every other case must
    // fail with the verification result wrapped by certificate_error, and the server must see no
    // HTTP request at all.
    if (c.refusal == X509_V_OK) {
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(ReadBody(*stream), std::make_pair(body, error_code(asio::error::eof)));
    } else {
      EXPECT_EQ(ec, dl::certificate_error(c.refusal)) << ec.message();
      EXPECT_EQ(server.RequestCount(), 0u);
    }
  }
}

}  // namespace
