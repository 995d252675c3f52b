// The bencode codec, the resume state record and the piece size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/bencode.h"
#include "download/piece_size.h"
#include "download/range_map.h"
#include "download/state_record.h"

namespace {

namespace be = dl::bencode;
using namespace std::string_literals;

TEST(Bencode, RoundTrips) {
  const std::vector<be::value> values = {
      be::value(std::int64_t{0}),
      be::value(std::int64_t{-42}),
      be::value(std::numeric_limits<std::int64_t>::max()),
      be::value(std::numeric_limits<std::int64_t>::min()),
      be::value(""s),
      be::value("with\0nul and \xff bytes"s),
      be::value(be::list{}),
      be::value(be::list{be::value(std::int64_t{1}), be::value("a"), be::value(be::dict{})}),
      be::value(be::dict{{"b", be::value(std::int64_t{2})}, {"a", be::value(be::list{})}}),
  };
  for (const auto& v : values) {
    const std::string bytes = be::encode(v);
    std::size_t used = 0;
    const auto back = be::decode(bytes, &used);
    ASSERT_TRUE(back.has_value()) << bytes;
    EXPECT_EQ(*back, v) << bytes;
    EXPECT_EQ(used, bytes.size()) << bytes;
  }
}

TEST(Bencode, EncodesKeysInByteOrder) {
  be::dict d{{"\xff", be::value(std::int64_t{1})},
             {"b", be::value(std::int64_t{2})},
             {"a", be::value(std::int64_t{3})}};
  EXPECT_EQ(be::encode(be::value(d)), "d1:ai3e1:bi2e1:\xffi1ee");
}

TEST(Bencode, DecodeCases) {
  struct Case {
    std::string in;
    bool ok;
    std::size_t used;
  };
  const std::vector<Case> cases = {
      {"i12e", true, 4},
      {"i12etrailing", true, 4},
      {"d1:ai1eegarbage", true, 8},
      {"4:spam", true, 6},
      {"0:", true, 2},
      {"", false, 0},
      {"i", false, 0},
      {"ie", false, 0},
      {"i-e", false, 0},
      {"i-0e", false, 0},
      {"i03e", false, 0},
      {"i12", false, 0},
      {"i9223372036854775808e", false, 0},
      {"i-9223372036854775809e", false, 0},
      {"5:spam", false, 0},
      {"-1:a", false, 0},
      {"99999999999999999999:a", false, 0},
      {"l", false, 0},
      {"li1e", false, 0},
      {"di1ei2ee", false, 0},
      {"d1:a", false, 0},
      {"x", false, 0},
  };
  for (const auto& c : cases) {
    std::size_t used = 0;
    const auto v = be::decode(c.in, &used);
    EXPECT_EQ(v.has_value(), c.ok) << c.in;
    if (c.ok && v) {
      EXPECT_EQ(used, c.used) << c.in;
    }
  }
}

TEST(Bencode, NestingLimit) {
  auto nested = [](int depth) { return std::string(depth, 'l') + std::string(depth, 'e'); };
  EXPECT_TRUE(be::decode(nested(be::kMaxDepth)).has_value());
  EXPECT_FALSE(be::decode(nested(be::kMaxDepth + 1)).has_value());
  // Deep enough to overflow a stack if the limit were missing.
  EXPECT_FALSE(be::decode(std::string(1'000'000, 'l')).has_value());
}

std::string record_bytes(const std::string& bitfield, std::int64_t size, const std::string& url,
                         std::int64_t num, std::int64_t piece) {
  return "d8:bitfield" + std::to_string(bitfield.size()) + ":" + bitfield + "9:file_sizei" +
         std::to_string(size) + "e9:final_url" + std::to_string(url.size()) + ":" + url +
         "9:piece_numi" + std::to_string(num) + "e10:piece_sizei" + std::to_string(piece) + "ee";
}

TEST(StateRecord, ExampleIsByteExact) {
  // 100000 bytes in 16 KiB pieces: 7 pieces, pieces 0..5 on disk.
  dl::range_map map;
  map.reset(100000);
  ASSERT_TRUE(map.add({0, 6 * 16384 + 500}));
  dl::state_record record;
  record.bitfield = map.to_bitfield(16384);
  record.file_size = 100000;
  record.final_url = "http://127.0.0.1:8080/files/setup.exe?x=1#f";
  record.piece_num = 7;
  record.piece_size = 16384;
  const std::string bytes = dl::encode_state_record(record);
  EXPECT_EQ(bytes,
            "d8:bitfield1:\xFC"
            "9:file_sizei100000e"
            "9:final_url43:http://127.0.0.1:8080/files/setup.exe?x=1#f"
            "9:piece_numi7e"
            "10:piece_sizei16384ee");
  const auto back = dl::decode_state_record(bytes + "trailing bytes");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->bitfield, "\xFC");
  EXPECT_EQ(back->file_size, 100000);
  EXPECT_EQ(back->final_url, record.final_url);
  EXPECT_EQ(back->piece_num, 7);
  EXPECT_EQ(back->piece_size, 16384);
  EXPECT_EQ(back->validator, "");

  // A validator goes last, under its own key; a reader that knows only the five keys reads
  // the record all the same.
  record.validator = "\"v1\"";
  const std::string with_validator = dl::encode_state_record(record);
  EXPECT_EQ(with_validator, bytes.substr(0, bytes.size() - 1) + "9:validator4:\"v1\"e");
  const auto again = dl::decode_state_record(with_validator);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->validator, "\"v1\"");
  std::string url;
  std::int64_t size = 0;
  EXPECT_TRUE(dl::decode_state_identity(with_validator, url, size));
}

TEST(StateRecord, UsableRecordRules) {
  const std::string url = "http://h/f";
  struct Case {
    const char* name;
    std::string bytes;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"valid", record_bytes("\xFC", 100000, url, 7, 16384), true},
      {"keys in another order",
       "d9:piece_numi7e10:piece_sizei16384e8:bitfield1:\xFC"
       "9:file_sizei100000e9:final_url0:e",
       true},
      {"longer bitfield", record_bytes("\xFC\xFF", 100000, url, 7, 16384), true},
      {"empty file size", record_bytes("", 0, url, 0, 16384), true},
      {"size as string",
       "d8:bitfield1:\xFC"
       "9:file_size6:1000009:final_url0:9:piece_numi7e10:piece_sizei16384ee",
       false},
      {"missing key",
       "d8:bitfield1:\xFC"
       "9:file_sizei100000e9:piece_numi7e10:piece_sizei16384ee",
       false},
      {"short bitfield", record_bytes("\xFC", 200000, url, 13, 16384), false},
      {"zero piece size", record_bytes("\xFC", 100000, url, 7, 0), false},
      {"negative piece size", record_bytes("\xFC", 100000, url, 7, -16384), false},
      {"negative size", record_bytes("", -1, url, 0, 16384), false},
      {"piece count disagrees", record_bytes("\xFC\x00", 100000, url, 9, 16384), false},
      {"list at top", "l" + record_bytes("\xFC", 100000, url, 7, 16384) + "e", false},
      {"truncated", record_bytes("\xFC", 100000, url, 7, 16384).substr(0, 40), false},
      {"not bencode", "garbage", false},
      {"validator as number",
       record_bytes("\xFC", 100000, url, 7, 16384)
           .insert(record_bytes("\xFC", 100000, url, 7, 16384).size() - 1, "9:validatori1e"),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dl::decode_state_record(c.bytes).has_value(), c.usable) << c.name;
  }
}

TEST(StateRecord, BitsAfterTheLastPieceAreCleared) {
  const auto record = dl::decode_state_record(record_bytes("\xFF\xFF", 100000, "u", 7, 16384));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->bitfield, "\xFE");
}

TEST(StateRecord, IdentityNeedsOnlyUrlAndSize) {
  std::string url;
  std::int64_t size = 0;
  ASSERT_TRUE(dl::decode_state_identity("d9:file_sizei5e9:final_url3:abce", url, size));
  EXPECT_EQ(url, "abc");
  EXPECT_EQ(size, 5);
  EXPECT_FALSE(dl::decode_state_identity("d9:file_size1:59:final_url3:abce", url, size));
  EXPECT_FALSE(dl::decode_state_identity("", url, size));
}

TEST(PieceSize, Table) {
  const std::vector<std::pair<std::int64_t, std::int32_t>> cases = {
      {0, 16384},
      {std::int64_t{10} << 20, 16384},
      {std::int64_t{32} << 20, 16384},
      {(std::int64_t{32} << 20) + 2048, 32768},
      {std::int64_t{100} << 20, 65536},
      {std::int64_t{1} << 30, 524288},
      {std::int64_t{64} << 30, 16777216},
      // Past what a 32-bit quotient could hold.
      {std::int64_t{1} << 50, 16777216},
  };
  for (const auto& [size, piece] : cases) {
    EXPECT_EQ(dl::piece_size_for(size), piece) << size;
  }
}

}  // namespace
