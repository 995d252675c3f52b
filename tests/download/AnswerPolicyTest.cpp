// The downloader's verdicts on what it is told, as tables: the probe's answer, a state record
// left by an earlier run, and each range answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/answer_policy.h"

namespace {

using dl::range_answer;
using dl::response_head;

// A strong ETag, quotes included, and a date used as a Last-Modified value; both serve as
// validators below.
constexpr const char* kTag = "\"v1\"";
constexpr const char* kDate = "Tue, 15 Dec 2026 10:00:00 GMT";

// A head as the stream reads it, with extra header lines.
response_head Head(int status, std::int64_t length, const char* range = nullptr,
                   bool keep_alive = true, const dl::option_list& extra = {}) {
  // The extra lines come first. A negative length leaves out Content-Length, as the -1 rows below
  // need, and a null range leaves out Content-Range.
  dl::option_list lines = extra;
  if (length >= 0) {
    lines.insert("Content-Length", std::to_string(length));
  }
  if (range != nullptr) {
    lines.insert("Content-Range", range);
  }
  // Connection is always present, so keep-alive is decided by the flag alone.
  lines.insert("Connection", keep_alive ? "keep-alive" : "close");
  return dl::read_response_head(status, lines, {});
}

TEST(AnswerPolicy, ProbeTable) {
  struct Row {
    const char* name;
    response_head head;
    bool single_connection;
    bool refused;
    std::int64_t size;
    bool ranges;
    bool keep_alive;
  };
  const std::vector<Row> rows = {
      {"ranges kept alive", Head(206, 1000, "bytes 0-999/1000"), false, false, 1000, true, true},
      {"ranges closed", Head(206, 1000, "bytes 0-999/1000", false), false, false, 1000, true,
       false},
      {"single connection asked for", Head(206, 1000, "bytes 0-999/1000"), true, false, 1000, false,
       false},
      {"whole answer with length", Head(200, 1000), false, false, 1000, false, false},
      {"whole answer without length", Head(200, -1), false, false, -1, false, false},
      {"partial without Content-Range", Head(206, 1000), false, true, -1, false, false},
      {"partial not from 0", Head(206, 10, "bytes 5-14/100"), false, true, -1, false, false},
      {"partial of unknown total", Head(206, 10, "bytes 0-9/*"), false, true, -1, false, false},
      {"the range's total, not the length", Head(206, 10, "bytes 0-9/5000"), false, false, 5000,
       true, true},
      {"416 for an empty file", Head(416, 0, "bytes */0"), false, false, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const dl::probe_verdict verdict = dl::judge_probe(row.head, row.single_connection);
    EXPECT_EQ(verdict.refused, row.refused);
    // A refused probe's other fields are not checked.
    if (!row.refused) {
      EXPECT_EQ(verdict.size, row.size);
      EXPECT_EQ(verdict.ranges, row.ranges);
      EXPECT_EQ(verdict.keep_alive, row.keep_alive);
    }
  }
}

// The version a probe's answer names: a strong ETag before Last-Modified; a weak ETag
// cannot vouch for equal bytes.
TEST(AnswerPolicy, ProbeValidator) {
  const struct {
    const char* name;
    dl::option_list lines;
    std::string validator;
  } rows[] = {
      {"strong ETag and date", {{"ETag", kTag}, {"Last-Modified", kDate}}, kTag},
      {"weak ETag and date", {{"ETag", "W/\"v1\""}, {"Last-Modified", kDate}}, kDate},
      {"date only", {{"Last-Modified", kDate}}, kDate},
      {"neither", {}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        dl::judge_probe(Head(206, 1000, "bytes 0-999/1000", true, row.lines), false).validator,
        row.validator);
  }
}

// Every row asks for bytes from 200 of a 1000-byte file. A wrong start, a whole-file 200, a 206
// without Content-Range or an unknown total is refused. Another total, or a validator that differs
// from the kept one, means another file. A kept ETag is not compared with a bare Last-Modified,
// and an empty kept validator accepts any answer.
TEST(AnswerPolicy, RangeAnswerTable) {
  struct Row {
    const char* name;
    response_head head;
    std::int64_t from;
    range_answer answer;
    // Most rows keep the strong ETag; two rows override it.
    std::string validator = kTag;
  };
  const dl::option_list same = {{"ETag", kTag}};
  const dl::option_list changed = {{"ETag", "\"v2\""}, {"Last-Modified", kDate}};
  const std::vector<Row> rows = {
      {"the asked range", Head(206, 100, "bytes 200-299/1000"), 200, range_answer::usable},
      {"another start", Head(206, 100, "bytes 0-99/1000"), 200, range_answer::refused},
      {"the whole file instead", Head(200, 1000), 200, range_answer::refused},
      {"206 without Content-Range", Head(206, 100), 200, range_answer::refused},
      {"unknown total", Head(206, 100, "bytes 200-299/*"), 200, range_answer::refused},
      {"another total: the file changed", Head(206, 100, "bytes 200-299/2000"), 200,
       range_answer::other_file},
      {"the same ETag", Head(206, 100, "bytes 200-299/1000", true, same), 200,
       range_answer::usable},
      {"another ETag, same size", Head(206, 100, "bytes 200-299/1000", true, changed), 200,
       range_answer::other_file},
      {"If-Range honoured: the changed file whole", Head(200, 1000, nullptr, true, changed), 200,
       range_answer::other_file},
      {"another date", Head(206, 100, "bytes 200-299/1000", true, {{"Last-Modified", "x"}}), 200,
       range_answer::other_file, kDate},
      {"a date where an ETag was kept",
       Head(206, 100, "bytes 200-299/1000", true, {{"Last-Modified", "x"}}), 200,
       range_answer::usable},
      {"no validator kept", Head(206, 100, "bytes 200-299/1000", true, changed), 200,
       range_answer::usable, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dl::judge_range_answer(row.head, row.from, 1000, row.validator), row.answer);
  }
}

constexpr const char* kAddress = "http://127.0.0.1:8000/f";

// Pieces of 100 bytes of a 450-byte file; `bits` the bitfield's one byte.
dl::state_record Record(unsigned char bits, std::int64_t piece_size = 100,
                        const char* validator = "", const char* address = kAddress) {
  dl::state_record record;
  record.final_url = address;
  record.validator = validator;
  record.file_size = 450;
  record.piece_size = piece_size;
  // Ceiling division: (450 + 99) / 100 gives 5 pieces of 100 bytes.
  record.piece_num = (450 + piece_size - 1) / piece_size;
  record.bitfield = std::string(1, static_cast<char>(bits));
  return record;
}

// A resume is allowed only when the claimed end fits within the data file's length, which is -1
// when there is no data file and nothing is claimed. The announced size must equal 450 or be
// unknown (-1), the piece size must fit in 32 bits, and the address must match. A kept validator
// must equal the server's; one kept where the server now names none rejects.
TEST(AnswerPolicy, ResumeTable) {
  struct Row {
    const char* name;
    dl::state_record record;
    std::int64_t announced;
    std::int64_t data_length;
    bool resumes;
    std::string validator = kTag;
  };
  const std::vector<Row> rows = {
      {"claims within the data file", Record(0xC0), 450, 200, true},
      {"claims past the data file", Record(0xC0), 450, 199, false},
      {"last piece is short", Record(0x08), 450, 450, true},
      {"last piece past the data file", Record(0x08), 450, 449, false},
      {"claims nothing, no data file", Record(0x00), 450, -1, true},
      {"another size announced", Record(0xC0), 451, 450, false},
      {"no size announced", Record(0xC0), -1, 450, true},
      {"piece size beyond 32 bits", Record(0x00, std::int64_t{1} << 32), 450, 450, false},
      {"the same version", Record(0xC0, 100, kTag), 450, 200, true},
      {"another version", Record(0xC0, 100, "\"v0\""), 450, 200, false},
      {"a version, the server names none now", Record(0xC0, 100, kTag), 450, 200, false, ""},
      {"another address", Record(0xC0, 100, "", "http://127.0.0.1:8000/g"), 450, 200, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        dl::judge_resume(row.record, {kAddress, row.announced, row.validator}, row.data_length),
        row.resumes);
  }
  // claimed_end is the end of the last marked piece, capped at the file size, and 0 when no bit is
  // set.
  EXPECT_EQ(dl::claimed_end(Record(0xC0)), 200);
  EXPECT_EQ(dl::claimed_end(Record(0x08)), 450);
  EXPECT_EQ(dl::claimed_end(Record(0x00)), 0);
}

}  // namespace
