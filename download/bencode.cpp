/*
 * Encodes and decodes bencoded values. encode_to appends recursively, emitting dictionary keys in
 * std::map order. decode runs a reader over the input: read_value dispatches on the first byte to
 * integer, string, list or dictionary reading. Every step checks bounds against the remaining
 * input, and a depth counter bounds recursion. Any failure aborts the whole decode.
 */
#include "download/bencode.h"

#include <limits>

namespace dl::bencode {

namespace {

// Example: a list of 1 and "ab" encodes as "li1e2:abe".
void encode_to(const value& v, std::string& out) {
  if (const auto* i = v.as_int()) {
    out += 'i';
    out += std::to_string(*i);
    out += 'e';
  } else if (const auto* s = v.as_string()) {
    out += std::to_string(s->size());
    out += ':';
    out += *s;
  } else if (const auto* l = v.as_list()) {
    out += 'l';
    for (const auto& item : *l) {
      encode_to(item, out);
    }
    out += 'e';
  } else if (const auto* d = v.as_dict()) {
    out += 'd';
    for (const auto& [key, item] : *d) {
      out += std::to_string(key.size());
      out += ':';
      out += key;
      encode_to(item, out);
    }
    out += 'e';
  }
}

// Recursive-descent reader over the input; every step checks the bounds.
class reader {
 public:
  // Holds only a view, so the input must outlive the reader.
  explicit reader(std::string_view in) : m_in(in) {}

  std::size_t position() const { return m_pos; }

  bool read_value(value& out, int depth) {
    if (m_pos >= m_in.size()) {
      return false;
    }
    const char c = m_in[m_pos];
    if (c == 'i') {
      ++m_pos;
      std::int64_t number = 0;
      if (!read_integer('e', true, number)) {
        return false;
      }
      out = value(number);
      return true;
    }
    if (c >= '0' && c <= '9') {
      std::string text;
      if (!read_string(text)) {
        return false;
      }
      out = value(std::move(text));
      return true;
    }
    if (c == 'l' || c == 'd') {
      // depth counts open containers; opening one more at kMaxDepth fails instead of recursing
      // further.
      if (depth >= kMaxDepth) {
        return false;
      }
      ++m_pos;
      return c == 'l' ? read_list(out, depth + 1) : read_dict(out, depth + 1);
    }
    return false;
  }

 private:
  // Digits up to `end`: no leading zeros (except "0" itself), "-" only when allowed and never
  // with zero, no overflow.
  bool read_integer(char end, bool allow_negative, std::int64_t& out) {
    bool negative = false;
    if (allow_negative && m_pos < m_in.size() && m_in[m_pos] == '-') {
      negative = true;
      ++m_pos;
    }
    const std::size_t start = m_pos;
    // Accumulate as a negative number so that the minimum value fits.
    std::int64_t acc = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
      const int digit = m_in[m_pos] - '0';
      // acc stays zero or below, so acc*10 - digit must not fall below kMin. Integer division
      // rounds this negative bound toward zero, which is exactly the smallest acc that still fits.
      if (acc < (kMin + digit) / 10) {
        return false;
      }
      acc = acc * 10 - digit;
      ++m_pos;
    }
    const std::size_t digits = m_pos - start;
    // The terminator must follow the digits directly, so "i12xe" and "i-e" fail.
    if (digits == 0 || m_pos >= m_in.size() || m_in[m_pos] != end) {
      return false;
    }
    if (digits > 1 && m_in[start] == '0') {
      return false;
    }
    // Rejects "-0". Because only this path flips the sign, "i-9223372036854775808e" still decodes
    // while the same digits without "-" fail below.
    if (negative && acc == 0) {
      return false;
    }
    if (!negative && acc == kMin) {
      return false;
    }
    ++m_pos;
    out = negative ? acc : -acc;
    return true;
  }

  bool read_string(std::string& out) {
    std::int64_t length = 0;
    if (!read_integer(':', false, length)) {
      return false;
    }
    // length is never negative here. Comparing it against the bytes left, rather than adding it to
    // m_pos, avoids overflow; "5:abc" fails.
    if (static_cast<std::uint64_t>(length) > m_in.size() - m_pos) {
      return false;
    }
    out.assign(m_in.substr(m_pos, static_cast<std::size_t>(length)));
    m_pos += static_cast<std::size_t>(length);
    return true;
  }

  bool read_list(value& out, int depth) {
    list items;
    // Running out of input before the closing "e" fails the list.
    while (m_pos < m_in.size() && m_in[m_pos] != 'e') {
      value item;
      if (!read_value(item, depth)) {
        return false;
      }
      items.push_back(std::move(item));
    }
    if (m_pos >= m_in.size()) {
      return false;
    }
    ++m_pos;
    out = value(std::move(items));
    return true;
  }

  // Keys in any order are accepted; of a repeated key the first value counts.
  bool read_dict(value& out, int depth) {
    dict entries;
    while (m_pos < m_in.size() && m_in[m_pos] != 'e') {
      std::string key;
      // A key must start with a digit, i.e. be a byte string; an integer or container key fails.
      if (m_in[m_pos] < '0' || m_in[m_pos] > '9' || !read_string(key)) {
        return false;
      }
      value item;
      if (!read_value(item, depth)) {
        return false;
      }
      entries.emplace(std::move(key), std::move(item));
    }
    if (m_pos >= m_in.size()) {
      return false;
    }
    ++m_pos;
    out = value(std::move(entries));
    return true;
  }

  std::string_view m_in;
  std::size_t m_pos = 0;
};

}  // namespace

std::string encode(const value& v) {
  std::string out;
  encode_to(v, out);
  return out;
}

// consumed is written only on success, and since the reader starts at 0 its position equals the
// value's length.
std::optional<value> decode(std::string_view bytes, std::size_t* consumed) {
  reader r(bytes);
  value v;
  if (!r.read_value(v, 0)) {
    return std::nullopt;
  }
  if (consumed != nullptr) {
    *consumed = r.position();
  }
  return v;
}

}  // namespace dl::bencode
