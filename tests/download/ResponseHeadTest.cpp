// What a response head means, as tables: header lines in, framing, length, range and
// keep-alive out; and the strict readers of the length headers underneath.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "download/response_head.h"

namespace {

using dl::body_framing;
using dl::head_context;
using dl::response_head;

// Inserts each pair in order, so repeated names, such as two Content-Length or Set-Cookie lines,
// reach the reader as separate lines.
dl::option_list Lines(const std::vector<std::pair<std::string, std::string>>& lines) {
  dl::option_list list;
  for (const auto& [name, value] : lines) {
    list.insert(name, value);
  }
  return list;
}

// Each context helper changes one field of a default head_context; the other fields keep their
// defaults.
head_context Http10() {
  head_context context;
  context.version_minor = 0;
  return context;
}

head_context HeadRequest() {
  head_context context;
  context.head_method = true;
  return context;
}

head_context AskedClose() {
  head_context context;
  context.asked_close = true;
  return context;
}

// size is what the head says of the whole file, or -1 when unknown. body_length is the framed
// length of this body.
TEST(ResponseHead, Table) {
  struct Row {
    const char* name;
    int status;
    std::vector<std::pair<std::string, std::string>> lines;
    head_context context;
    body_framing framing;
    std::uint64_t body_length;
    std::int64_t size;
    bool length_usable;
    bool keep_alive;
    bool says_keep_alive;
  };
  // An unusable length falls back to until_close with size -1 and length_usable false. That covers
  // lengths that disagree, negative ones and ones that are not integers; equal repeats, even
  // comma-listed, count as one. Chunked applies only as the last coding, and it still keeps a size
  // from Content-Length. says_keep_alive needs exactly "keep-alive"; HTTP/1.0 closes without it;
  // asked_close overrides the response.
  const std::vector<Row> rows = {
      {"length",
       200,
       {{"Content-Length", "1234"}},
       {},
       body_framing::length,
       1234,
       1234,
       true,
       true,
       false},
      {"repeated equal lengths",
       200,
       {{"Content-Length", "7"}, {"content-length", "7, 7"}},
       {},
       body_framing::length,
       7,
       7,
       true,
       true,
       false},
      {"lengths that disagree",
       200,
       {{"Content-Length", "7"}, {"Content-Length", "8"}},
       {},
       body_framing::until_close,
       0,
       -1,
       false,
       true,
       false},
      {"negative length",
       200,
       {{"Content-Length", "-5"}},
       {},
       body_framing::until_close,
       0,
       -1,
       false,
       true,
       false},
      {"huge length",
       200,
       {{"Content-Length", "1e30"}},
       {},
       body_framing::until_close,
       0,
       -1,
       false,
       true,
       false},
      {"partial: length and range",
       206,
       {{"Content-Range", "bytes 100-199/5000"}, {"Content-Length", "100"}},
       {},
       body_framing::length,
       100,
       100,
       true,
       true,
       false},
      {"partial: range only gives the size",
       206,
       {{"Content-Range", "bytes 0-99/5000"}},
       {},
       body_framing::until_close,
       0,
       5000,
       true,
       true,
       false},
      {"range with unknown total",
       206,
       {{"Content-Range", "bytes 0-99/*"}},
       {},
       body_framing::until_close,
       0,
       -1,
       true,
       true,
       false},
      {"chunked wins over a length",
       200,
       {{"Content-Length", "10"}, {"Transfer-Encoding", "gzip, chunked"}},
       {},
       body_framing::chunked,
       0,
       10,
       true,
       true,
       false},
      {"chunked not last",
       200,
       {{"Transfer-Encoding", "chunked, gzip"}},
       {},
       body_framing::until_close,
       0,
       -1,
       true,
       true,
       false},
      {"no length", 200, {}, {}, body_framing::until_close, 0, -1, true, true, false},
      {"HEAD has no body",
       200,
       {{"Content-Length", "99"}},
       HeadRequest(),
       body_framing::none,
       0,
       99,
       true,
       true,
       false},
      {"204 has no body", 204, {}, {}, body_framing::none, 0, -1, true, true, false},
      {"304 has no body",
       304,
       {{"Content-Length", "50"}},
       {},
       body_framing::none,
       0,
       50,
       true,
       true,
       false},
      {"keep-alive said exactly",
       206,
       {{"Connection", "keep-alive"}, {"Content-Range", "bytes 0-9/10"}},
       {},
       body_framing::until_close,
       0,
       10,
       true,
       true,
       true},
      {"Keep-Alive in other case",
       200,
       {{"connection", "Keep-Alive"}},
       {},
       body_framing::until_close,
       0,
       -1,
       true,
       true,
       false},
      {"close",
       200,
       {{"Connection", "close"}, {"Content-Length", "1"}},
       {},
       body_framing::length,
       1,
       1,
       true,
       false,
       false},
      {"HTTP/1.0 closes",
       200,
       {{"Content-Length", "1"}},
       Http10(),
       body_framing::length,
       1,
       1,
       true,
       false,
       false},
      {"HTTP/1.0 with keep-alive",
       200,
       {{"Connection", "keep-alive"}, {"Content-Length", "1"}},
       Http10(),
       body_framing::length,
       1,
       1,
       true,
       true,
       true},
      {"the request asked to close",
       200,
       {{"Connection", "keep-alive"}},
       AskedClose(),
       body_framing::until_close,
       0,
       -1,
       true,
       false,
       true},
  };
  // Every row is checked on every field, so a row also pins down the fields its name does not
  // mention.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const response_head head = dl::read_response_head(row.status, Lines(row.lines), row.context);
    EXPECT_EQ(head.status, row.status);
    EXPECT_EQ(head.framing, row.framing);
    EXPECT_EQ(head.body_length, row.body_length);
    // size() can differ from body_length. A HEAD answer has body_length 0 but size 99, and a 304
    // keeps size 50 from its Content-Length.
    EXPECT_EQ(head.size(), row.size);
    EXPECT_EQ(head.length_usable, row.length_usable);
    EXPECT_EQ(head.keep_alive, row.keep_alive);
    EXPECT_EQ(head.says_keep_alive, row.says_keep_alive);
  }
}

// Header names match in any case. Each Set-Cookie value is kept whole, attributes included, in the
// order received.
TEST(ResponseHead, CarriesTypeLocationAndCookies) {
  const response_head head = dl::read_response_head(302,
                                                    Lines({{"content-type", "text/html"},
                                                           {"Location", "/next?a=1"},
                                                           {"Set-Cookie", "a=1"},
                                                           {"Set-Cookie", "b=2; Path=/"}}),
                                                    {});
  EXPECT_EQ(head.content_type, "text/html");
  EXPECT_EQ(head.location, "/next?a=1");
  EXPECT_EQ(head.set_cookies, (std::vector<std::string>{"a=1", "b=2; Path=/"}));
}

// Accepted values give total -1 for "*" and allow surrounding spaces. Rejected values: last before
// first, last at or past the total, a negative first, a non-integer total, another unit, a missing
// total, and a number too large for 64 bits.
TEST(LengthHeaders, ContentRangeTable) {
  struct Row {
    const char* value;
    bool ok;
    std::int64_t first, last, total;
  };
  const std::vector<Row> rows = {
      {"bytes 0-99/100", true, 0, 99, 100},
      {" bytes 5-5/6 ", true, 5, 5, 6},
      {"bytes 0-99/*", true, 0, 99, -1},
      {"bytes 10-9/100", false, 0, 0, 0},   // last before first
      {"bytes 0-100/100", false, 0, 0, 0},  // past the total
      {"bytes -1-5/10", false, 0, 0, 0},
      {"bytes 0-5/1e3", false, 0, 0, 0},
      {"items 0-5/10", false, 0, 0, 0},
      {"bytes 0-5", false, 0, 0, 0},
      {"bytes 99999999999999999999-1/2", false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    dl::content_range range;
    // The parsed fields are compared only when parsing succeeds; after a refusal their values are
    // not checked.
    ASSERT_EQ(dl::parse_content_range(row.value, range), row.ok);
    if (row.ok) {
      EXPECT_EQ(range.first, row.first);
      EXPECT_EQ(range.last, row.last);
      EXPECT_EQ(range.total, row.total);
    }
  }
}

}  // namespace
