// Bencoding: integers, byte strings, lists and dictionaries (the encoding of the resume
// state file). A sans-I/O codec: bytes in, values out, and back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dl::bencode {

struct value;
using list = std::vector<value>;
// Keys are byte strings; std::map orders them by unsigned byte value, the order the encoder
// must emit.
using dict = std::map<std::string, value>;

struct value {
  std::variant<std::int64_t, std::string, list, dict> data;

  value() : data(std::int64_t{0}) {}
  value(std::int64_t v) : data(v) {}
  value(std::string v) : data(std::move(v)) {}
  value(const char* v) : data(std::string(v)) {}
  value(list v) : data(std::move(v)) {}
  value(dict v) : data(std::move(v)) {}

  // Typed access: null when the value holds another type.
  const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&data); }
  const std::string* as_string() const { return std::get_if<std::string>(&data); }
  const list* as_list() const { return std::get_if<list>(&data); }
  const dict* as_dict() const { return std::get_if<dict>(&data); }

  friend bool operator==(const value&, const value&) = default;
};

// Containers nested deeper than this do not decode.
inline constexpr int kMaxDepth = 100;

std::string encode(const value& v);

// Decodes the first complete value of `bytes`; bytes after it are ignored. Empty when the
// input does not start with a well-formed value: a malformed or overflowing integer
// ("i-0e", leading zeros, no digits), a string longer than the input, a dictionary key that
// is not a string, a missing "e", or nesting deeper than kMaxDepth. `consumed`, when given,
// receives the length of the value.
std::optional<value> decode(std::string_view bytes, std::size_t* consumed = nullptr);

}  // namespace dl::bencode
