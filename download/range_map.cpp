#include "download/range_map.h"

#include <algorithm>

namespace dl {

namespace {

// ceil(a / b) for a >= 0, b > 0, without overflow.
std::int64_t div_up(std::int64_t a, std::int64_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

}  // namespace

void range_map::reset(std::int64_t size) {
  std::lock_guard lock(m_mutex);
  m_size = size;
  m_ranges.clear();
}

bool range_map::add(byte_range range) {
  std::lock_guard lock(m_mutex);
  if (range.left < 0 || range.left >= range.right || range.right > m_size) {
    return false;
  }
  add_locked(range.left, range.right);
  return true;
}

void range_map::add_locked(std::int64_t left, std::int64_t right) {
  // Merge with a predecessor that overlaps or touches.
  auto it = m_ranges.upper_bound(left);
  if (it != m_ranges.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= left) {
      left = prev->first;
      right = std::max(right, prev->second);
      it = m_ranges.erase(prev);
    }
  }
  // Swallow every successor that starts inside or right at the end of the new range.
  while (it != m_ranges.end() && it->first <= right) {
    right = std::max(right, it->second);
    it = m_ranges.erase(it);
  }
  m_ranges.emplace_hint(it, left, right);
}

bool range_map::first_gap(std::int64_t offset, byte_range& gap) const {
  std::lock_guard lock(m_mutex);
  bool have_first = false;
  byte_range first;
  std::int64_t cursor = 0;
  auto consider = [&](std::int64_t left, std::int64_t right) {
    if (left >= right) {
      return false;
    }
    if (!have_first) {
      first = {left, right};
      have_first = true;
    }
    if (right > offset) {
      gap = {std::max(left, offset), right};
      return true;
    }
    return false;
  };
  // Skip the ranges that end before the offset; the first free range still has to be seen.
  for (const auto& [left, right] : m_ranges) {
    if (consider(cursor, left)) {
      return true;
    }
    cursor = right;
  }
  if (consider(cursor, m_size)) {
    return true;
  }
  if (have_first) {
    gap = first;
  }
  return have_first;
}

bool range_map::is_complete() const {
  std::lock_guard lock(m_mutex);
  return m_ranges.size() == 1 && m_ranges.begin()->first == 0 && m_ranges.begin()->second == m_size;
}

std::int64_t range_map::covered_bytes() const {
  std::lock_guard lock(m_mutex);
  std::int64_t sum = 0;
  for (const auto& [left, right] : m_ranges) {
    sum += right - left;
  }
  return sum;
}

std::int64_t range_map::size() const {
  std::lock_guard lock(m_mutex);
  return m_size;
}

std::string range_map::to_bitfield(std::int64_t piece_size) const {
  std::lock_guard lock(m_mutex);
  if (piece_size <= 0 || m_size <= 0) {
    return {};
  }
  const std::int64_t pieces = div_up(m_size, piece_size);
  std::string bits(static_cast<std::size_t>((pieces + 7) / 8), '\0');
  for (const auto& [left, right] : m_ranges) {
    // Whole pieces only: the first piece starting at or after `left`, up to the last piece
    // ending at or before `right` (the last piece ends at the file size).
    const std::int64_t first = div_up(left, piece_size);
    const std::int64_t end = right == m_size ? pieces : right / piece_size;
    for (std::int64_t i = first; i < end; ++i) {
      bits[static_cast<std::size_t>(i / 8)] |= static_cast<char>(0x80u >> (i % 8));
    }
  }
  return bits;
}

void range_map::from_bitfield(std::string_view bitfield, std::int64_t piece_count,
                              std::int64_t piece_size) {
  std::lock_guard lock(m_mutex);
  m_ranges.clear();
  if (piece_size <= 0 || m_size <= 0) {
    return;
  }
  const std::int64_t available = static_cast<std::int64_t>(bitfield.size()) * 8;
  // Pieces at or past the size cannot hold bytes; leaving them out keeps the products below
  // inside [0, size].
  const std::int64_t count = std::min({piece_count, available, div_up(m_size, piece_size)});
  auto bit = [&](std::int64_t i) {
    return (static_cast<unsigned char>(bitfield[static_cast<std::size_t>(i / 8)]) &
            (0x80u >> (i % 8))) != 0;
  };
  std::int64_t i = 0;
  while (i < count) {
    if (!bit(i)) {
      ++i;
      continue;
    }
    const std::int64_t a = i;
    while (i < count && bit(i)) {
      ++i;
    }
    const std::int64_t left = a * piece_size;
    const std::int64_t right = i == div_up(m_size, piece_size) ? m_size : i * piece_size;
    add_locked(left, right);
  }
}

}  // namespace dl
