// Strict readers of the header values that give a body's length and its place in the file.
// They do no I/O; the stream and the downloader share them, so both read a head alike.
#pragma once

#include <cstdint>
#include <string_view>

namespace dl {

// A Content-Length value: one plain decimal number (digits only, at most 2^63 - 1), or a
// comma-separated list that repeats the same number. False for anything else: "-5",
// "1e30", "+7", "" or "10, 20".
bool parse_content_length(std::string_view value, std::int64_t& length);

// The value of Content-Range in a partial answer: "bytes first-last/total", first <= last;
// a total of "*" (unknown to the server) gives -1. All numbers plain decimal.
struct content_range {
  std::int64_t first = -1;
  std::int64_t last = -1;  // inclusive
  std::int64_t total = -1;
};
bool parse_content_range(std::string_view value, content_range& range);

// The value of Content-Range in a 416 answer: "bytes */total", the size of the file.
bool parse_unsatisfied_range(std::string_view value, std::int64_t& total);

}  // namespace dl
