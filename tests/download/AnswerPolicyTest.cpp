// The downloader's verdicts on what it is told, as tables: the probe's answer, a state record
// left by an earlier run, and each range answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/answer_policy.h"

namespace {

using dl::range_answer;
using dl::response_head;

// A head as the stream reads it.
response_head Head(int status, std::int64_t length, const char* range = nullptr,
                   bool keep_alive = true) {
  dl::option_list lines;
  if (length >= 0) {
    lines.insert("Content-Length", std::to_string(length));
  }
  if (range != nullptr) {
    lines.insert("Content-Range", range);
  }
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
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const dl::probe_verdict verdict = dl::judge_probe(row.head, row.single_connection);
    EXPECT_EQ(verdict.refused, row.refused);
    if (!row.refused) {
      EXPECT_EQ(verdict.size, row.size);
      EXPECT_EQ(verdict.ranges, row.ranges);
      EXPECT_EQ(verdict.keep_alive, row.keep_alive);
    }
  }
}

TEST(AnswerPolicy, RangeAnswerTable) {
  struct Row {
    const char* name;
    response_head head;
    std::int64_t from;
    range_answer answer;
  };
  const std::vector<Row> rows = {
      {"the asked range", Head(206, 100, "bytes 200-299/1000"), 200, range_answer::usable},
      {"another start", Head(206, 100, "bytes 0-99/1000"), 200, range_answer::refused},
      {"the whole file instead", Head(200, 1000), 200, range_answer::refused},
      {"206 without Content-Range", Head(206, 100), 200, range_answer::refused},
      {"unknown total", Head(206, 100, "bytes 200-299/*"), 200, range_answer::refused},
      {"another total: the file changed", Head(206, 100, "bytes 200-299/2000"), 200,
       range_answer::other_file},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dl::judge_range_answer(row.head, row.from, 1000), row.answer);
  }
}

// Pieces of 100 bytes of a 450-byte file; `bits` the bitfield's one byte.
dl::state_record Record(unsigned char bits, std::int64_t piece_size = 100) {
  dl::state_record record;
  record.file_size = 450;
  record.piece_size = piece_size;
  record.piece_num = (450 + piece_size - 1) / piece_size;
  record.bitfield = std::string(1, static_cast<char>(bits));
  return record;
}

TEST(AnswerPolicy, ResumeTable) {
  struct Row {
    const char* name;
    dl::state_record record;
    std::int64_t announced;
    std::int64_t data_length;
    bool resumes;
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
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dl::judge_resume(row.record, row.announced, row.data_length), row.resumes);
  }
  EXPECT_EQ(dl::claimed_end(Record(0xC0)), 200);
  EXPECT_EQ(dl::claimed_end(Record(0x08)), 450);
  EXPECT_EQ(dl::claimed_end(Record(0x00)), 0);
}

}  // namespace
