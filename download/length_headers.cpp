/*
 * Reads length header values strictly: each reader trims spaces and tabs, splits the value at the
 * separators it expects, and takes every number through one helper that accepts plain decimal
 * digits only.
 */
#include "download/length_headers.h"

#include <charconv>

#include "platform/TextTools.h"

namespace dl {
namespace {

std::string_view trim(std::string_view text) {
  return platform::Trim(text, " \t");
}

// Digits only, the whole text, no overflow.
bool parse_decimal(std::string_view text, std::int64_t& out) {
  // Rejecting every non-digit first keeps from_chars from accepting a leading minus sign.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  // A number beyond the int64 range makes from_chars report an error, so the value fails instead
  // of wrapping.
  const auto [end, errc] = std::from_chars(text.data(), text.data() + text.size(), out);
  return errc == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool parse_content_length(std::string_view value, std::int64_t& length) {
  bool any = false;
  std::int64_t first = 0;
  for (;;) {
    const std::size_t comma = value.find(',');
    std::int64_t number = 0;
    // Each comma-separated item must equal the first: "10, 10" gives 10, while "10, 20" fails at
    // the second item.
    if (!parse_decimal(trim(value.substr(0, comma)), number) || (any && number != first)) {
      return false;
    }
    first = number;
    any = true;
    if (comma == std::string_view::npos) {
      break;
    }
    value.remove_prefix(comma + 1);
  }
  length = first;
  return true;
}

bool parse_content_range(std::string_view value, content_range& range) {
  value = trim(value);
  if (!value.starts_with("bytes ")) {
    return false;
  }
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return false;
  }
  content_range out;
  if (!parse_decimal(value.substr(0, dash), out.first) ||
      !parse_decimal(value.substr(dash + 1, slash - dash - 1), out.last) || out.last < out.first) {
    return false;
  }
  const std::string_view total = value.substr(slash + 1);
  // A total of "*" leaves out.total at -1; a known total must be greater than the index of the
  // last byte.
  if (total != "*" && (!parse_decimal(total, out.total) || out.total <= out.last)) {
    return false;
  }
  range = out;
  return true;
}

bool parse_unsatisfied_range(std::string_view value, std::int64_t& total) {
  value = trim(value);
  if (!value.starts_with("bytes */")) {
    return false;
  }
  value.remove_prefix(8);
  return parse_decimal(value, total);
}

}  // namespace dl
