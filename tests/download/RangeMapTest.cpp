// range_map against a naive model (one flag per byte), and its piece bitfield.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "download/range_map.h"

namespace {

using dl::byte_range;
using dl::range_map;

// One flag per byte: the obvious meaning of every operation.
struct naive_map {
  // One flag per byte. Its size is the file size, fixed when the model is built.
  std::vector<bool> bytes;

  // Rejects a negative left, an empty or reversed range, and a right past the end. A rejected
  // range changes nothing: with size 10, {8, 11} is refused whole, not clipped.
  bool add(byte_range r) {
    if (r.left < 0 || r.left >= r.right || r.right > static_cast<std::int64_t>(bytes.size())) {
      return false;
    }
    for (auto i = r.left; i < r.right; ++i) {
      bytes[static_cast<std::size_t>(i)] = true;
    }
    return true;
  }

  // Collects the runs of clear flags from left to right. For example, flags 1100101 give {2, 4}
  // and {5, 6}.
  std::vector<byte_range> gaps() const {
    std::vector<byte_range> out;
    const auto n = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < n;) {
      if (bytes[static_cast<std::size_t>(i)]) {
        ++i;
        continue;
      }
      std::int64_t j = i;
      while (j < n && !bytes[static_cast<std::size_t>(j)]) {
        ++j;
      }
      out.push_back({i, j});
      i = j;
    }
    return out;
  }

  // Returns the first gap ending after offset, cut to start at offset, or else wraps to the first
  // gap. With gaps {2, 4} and {5, 6}, offset 3 gives {3, 4} and offset 6 gives {2, 4}. It is false
  // only when nothing is missing.
  bool first_gap(std::int64_t offset, byte_range& gap) const {
    const auto all = gaps();
    if (all.empty()) {
      return false;
    }
    for (const auto& g : all) {
      if (g.right > offset) {
        gap = {std::max(g.left, offset), g.right};
        return true;
      }
    }
    gap = all.front();
    return true;
  }

  std::int64_t covered() const {
    std::int64_t n = 0;
    for (bool b : bytes) {
      n += b ? 1 : 0;
    }
    return n;
  }

  // The piece count is rounded up and bits go most significant first. A piece is set only if all
  // of its bytes are covered. For example, size 10, piece 4 and bytes 8..9 covered give 3 pieces
  // in one byte, 0x20.
  std::string bitfield(std::int64_t piece) const {
    const auto size = static_cast<std::int64_t>(bytes.size());
    const auto pieces = (size + piece - 1) / piece;
    std::string out(static_cast<std::size_t>((pieces + 7) / 8), '\0');
    for (std::int64_t p = 0; p < pieces; ++p) {
      bool full = true;
      for (auto i = p * piece; i < std::min((p + 1) * piece, size); ++i) {
        full = full && bytes[static_cast<std::size_t>(i)];
      }
      if (full) {
        out[static_cast<std::size_t>(p / 8)] |= static_cast<char>(0x80 >> (p % 8));
      }
    }
    return out;
  }
};

TEST(RangeMap, AgreesWithNaiveModelOnRandomOperations) {
  // A fixed seed makes any failure repeat on every run.
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    // Size may be 0: every add is then refused, and the map must report itself not complete.
    const std::int64_t size = static_cast<std::int64_t>(rng() % 300);
    range_map map;
    map.reset(size);
    naive_map model{std::vector<bool>(static_cast<std::size_t>(size), false)};
    for (int op = 0; op < 60; ++op) {
      // Ranges slightly outside [0, size] and empty or reversed ones test the rejections.
      const std::int64_t left = static_cast<std::int64_t>(rng() % (size + 20)) - 5;
      // Lengths from -3 to 36 make empty and reversed ranges.
      const std::int64_t len = static_cast<std::int64_t>(rng() % 40) - 3;
      const byte_range r{left, left + len};
      ASSERT_EQ(map.add(r), model.add(r)) << "add " << r.left << "-" << r.right;

      // Offsets reach up to 9 past the end, which exercises the wrap to the first gap.
      const std::int64_t offset = static_cast<std::int64_t>(rng() % (size + 10));
      byte_range got{}, want{};
      const bool has = map.first_gap(offset, got);
      ASSERT_EQ(has, model.first_gap(offset, want)) << "offset " << offset;
      if (has) {
        ASSERT_EQ(got, want) << "offset " << offset;
      }
      ASSERT_EQ(map.covered_bytes(), model.covered());
      // An empty file never counts as complete, even though it has no gap.
      ASSERT_EQ(map.is_complete(), size > 0 && model.covered() == size);
      const std::int64_t piece = 1 + static_cast<std::int64_t>(rng() % 50);
      ASSERT_EQ(map.to_bitfield(piece), model.bitfield(piece)) << "piece " << piece;
    }
  }
}

// Only whole pieces survive to_bitfield, so reading the bits back must give the covered pieces and
// no partial bytes.
TEST(RangeMap, BitfieldRoundTripKeepsOnlyWholePieces) {
  std::mt19937_64 rng(77);
  for (int round = 0; round < 200; ++round) {
    const std::int64_t size = 1 + static_cast<std::int64_t>(rng() % 500);
    const std::int64_t piece = 1 + static_cast<std::int64_t>(rng() % 64);
    range_map map;
    map.reset(size);
    naive_map model{std::vector<bool>(static_cast<std::size_t>(size), false)};
    for (int op = 0; op < 5; ++op) {
      // Left lies inside the file and right is clipped to size, so every add here succeeds.
      const std::int64_t left = static_cast<std::int64_t>(rng() % size);
      const byte_range r{left, std::min(size, left + 1 + static_cast<std::int64_t>(rng() % 90))};
      map.add(r);
      model.add(r);
    }
    const std::string bits = map.to_bitfield(piece);
    range_map back;
    back.reset(size);
    // The piece count is rounded up: size 100 with piece 30 gives 4 pieces, the last one 10 bytes.
    back.from_bitfield(bits, (size + piece - 1) / piece, piece);
    // What comes back is exactly the whole pieces: rebuild the model from them.
    naive_map whole{std::vector<bool>(static_cast<std::size_t>(size), false)};
    for (std::int64_t p = 0; p * piece < size; ++p) {
      // Reads bit p with the same most-significant-first layout that bitfield writes.
      if ((static_cast<unsigned char>(bits[static_cast<std::size_t>(p / 8)]) & (0x80 >> (p % 8))) !=
          0) {
        whole.add({p * piece, std::min(size, (p + 1) * piece)});
      }
    }
    ASSERT_EQ(back.covered_bytes(), whole.covered());
    ASSERT_EQ(back.to_bitfield(piece), bits);
  }
}

TEST(RangeMap, BitfieldCases) {
  struct Case {
    const char* name;
    std::int64_t size;
    std::int64_t piece;
    std::vector<byte_range> ranges;
    std::string bits;
  };
  // 100000 bytes in 16384-byte pieces make 7 pieces, the last one 1696 bytes. In the partial case,
  // bytes 16383 and 16384 are missing, so pieces 0 and 1 stay clear: 0x3E is bits 2 to 6.
  const std::vector<Case> cases = {
      // Pieces 0..5 of a 100000-byte file; piece 6 (the short last piece) missing.
      {"six of seven", 100000, 16384, {{0, 6 * 16384}}, "\xFC"},
      {"short last piece complete", 100000, 16384, {{6 * 16384, 100000}}, "\x02"},
      {"partial piece stays clear", 100000, 16384, {{0, 16383}, {16385, 100000}}, "\x3E"},
      {"exact multiple", 4 * 16384, 16384, {{0, 4 * 16384}}, "\xF0"},
      {"nine pieces use two bytes", 9, 1, {{8, 9}}, std::string("\x00\x80", 2)},
  };
  for (const auto& c : cases) {
    range_map map;
    map.reset(c.size);
    for (const auto& r : c.ranges) {
      ASSERT_TRUE(map.add(r)) << c.name;
    }
    EXPECT_EQ(map.to_bitfield(c.piece), c.bits) << c.name;
  }
}

TEST(RangeMap, FromBitfieldCutsTheLastPieceAtTheSize) {
  // Pieces 2..4 of five 16 KiB pieces where the last one is short.
  const std::int64_t size = 4 * 16384 + 1000;
  range_map map;
  map.reset(size);
  // 0x38 sets bits 2, 3 and 4. Piece 4 covers only bytes 65536 up to the size, 1000 bytes, so
  // 33768 bytes are covered.
  map.from_bitfield("\x38", 5, 16384);
  byte_range gap{};
  ASSERT_TRUE(map.first_gap(0, gap));
  EXPECT_EQ(gap, (byte_range{0, 32768}));
  EXPECT_EQ(map.covered_bytes(), size - 32768);
  // Nothing is free after the covered tail: the search wraps to the first gap.
  ASSERT_TRUE(map.first_gap(40000, gap));
  EXPECT_EQ(gap, (byte_range{0, 32768}));
}

TEST(RangeMap, OffsetsBeyondFourGiB) {
  // Offsets past 2^32 check that nothing is truncated to 32 bits.
  const std::int64_t size = (std::int64_t{5} << 30) + 123;
  range_map map;
  map.reset(size);
  ASSERT_TRUE(map.add({0, std::int64_t{3} << 30}));
  ASSERT_TRUE(map.add({std::int64_t{4} << 30, size}));
  byte_range gap{};
  ASSERT_TRUE(map.first_gap(0, gap));
  EXPECT_EQ(gap, (byte_range{std::int64_t{3} << 30, std::int64_t{4} << 30}));
  // 16 MiB pieces put the 3 GiB and 4 GiB edges on piece boundaries, and the short last piece of
  // 123 bytes is fully covered. The round trip therefore keeps everything but the 1 GiB gap.
  const std::int64_t piece = 16777216;
  const std::string bits = map.to_bitfield(piece);
  range_map back;
  back.reset(size);
  back.from_bitfield(bits, (size + piece - 1) / piece, piece);
  EXPECT_EQ(back.covered_bytes(), size - (std::int64_t{1} << 30));
}

}  // namespace
