// A set of disjoint byte ranges inside a file of known size, with its own lock.
//
// Ranges inside the map are half-open [left, right). Every operation takes the map's lock,
// so one map may be shared between the I/O thread and a thread that polls progress.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace dl {

// Two 64-bit offsets. Inside a range_map the range is half-open [left, right); a range
// handed to a connection is inclusive [left, right], as in an HTTP Range header.
struct byte_range {
  std::int64_t left = 0;
  std::int64_t right = 0;

  friend bool operator==(const byte_range&, const byte_range&) = default;
};

class range_map {
 public:
  range_map() = default;
  range_map(const range_map&) = delete;
  range_map& operator=(const range_map&) = delete;

  // Empties the map and sets the file size.
  void reset(std::int64_t size);

  // Enters [left, right) when 0 <= left < right <= size; false otherwise. The bytes join the
  // set: overlapping and touching ranges become one, and nothing already entered is lost.
  bool add(byte_range range);

  // The free ranges are the non-empty parts of [0, size) that no range covers. Gives the
  // first free range whose right end lies after `offset`, cut to start at `offset` when
  // `offset` lies inside it; when none lies after `offset`, the first free range. False when
  // nothing is free (also for size 0).
  bool first_gap(std::int64_t offset, byte_range& gap) const;

  // Exactly one range, and it is [0, size).
  bool is_complete() const;

  std::int64_t covered_bytes() const;
  std::int64_t size() const;

  // The piece bitfield: piece i covers [i * piece_size, min((i + 1) * piece_size, size));
  // its bit is bit (7 - i % 8) of byte i / 8 and is set when the whole piece is covered.
  // ceil(pieces / 8) bytes; the bits after the last piece are 0. piece_size must be > 0.
  std::string to_bitfield(std::int64_t piece_size) const;

  // Clears the map and enters, for every run of set bits from piece a to piece b among the
  // first `piece_count` bits, [a * piece_size, min((b + 1) * piece_size, size)). Bits past
  // the bitfield's bytes count as clear; pieces starting at or after the size are ignored.
  void from_bitfield(std::string_view bitfield, std::int64_t piece_count, std::int64_t piece_size);

 private:
  void add_locked(std::int64_t left, std::int64_t right);

  mutable std::mutex m_mutex;
  std::int64_t m_size = 0;
  // left -> right; disjoint and never touching.
  std::map<std::int64_t, std::int64_t> m_ranges;
};

}  // namespace dl
