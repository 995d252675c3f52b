// The resume state record: which pieces of a range download are on disk, saved beside the
// data file as one bencoded dictionary
//   d 8:bitfield <bytes> 9:file_size i<n>e 9:final_url <text> 9:piece_num i<n>e
//     10:piece_size i<n>e 9:validator <text> e
// (keys in this, ascending, order). The bitfield is the one of range_map::to_bitfield. The
// validator (the file's strong ETag or Last-Modified date) is left out when the server
// named none; readers look keys up by name, so records with and without it read alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl {

struct state_record {
  std::string bitfield;         // ceil(piece_num / 8) bytes, piece 0 in the high bit
  std::int64_t file_size = 0;   // total size of the file
  std::string final_url;        // the address as the caller gave it (escaped), before redirects
  std::int64_t piece_num = 0;   // ceil(file_size / piece_size)
  std::int64_t piece_size = 0;  // bytes per piece, > 0
  std::string validator;        // the file's version as the server named it; empty: none
};

std::string encode_state_record(const state_record& record);

// Decodes a record; bytes after the dictionary are ignored. Empty unless the record is
// usable: the five keys with their types (and "validator", when present, a text), piece_size > 0,
// file_size >= 0, piece_num equal to ceil(file_size / piece_size), and at least ceil(piece_num / 8)
// bitfield bytes. The returned bitfield is cut to ceil(piece_num / 8) bytes with the bits after the
// last piece cleared.
std::optional<state_record> decode_state_record(std::string_view bytes);

// Reads only "final_url" and "file_size" (both present with their types); used to judge
// whether leftovers belong to a download before it starts.
bool decode_state_identity(std::string_view bytes, std::string& final_url, std::int64_t& file_size);

}  // namespace dl
