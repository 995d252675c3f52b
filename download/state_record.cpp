/*
 * Encodes and decodes the record through the bencode dictionary type. Decoding looks keys up by
 * name and checks their types and the piece arithmetic before it fills a record.
 * decode_state_identity reads just two keys and skips the other checks.
 */
#include "download/state_record.h"

#include "download/bencode.h"

namespace dl {

namespace {

const std::int64_t* find_int(const bencode::dict& d, const char* key) {
  auto it = d.find(key);
  // Null both when the key is missing and when its value has another type.
  return it == d.end() ? nullptr : it->second.as_int();
}

const std::string* find_string(const bencode::dict& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second.as_string();
}

}  // namespace

std::string encode_state_record(const state_record& record) {
  bencode::dict d;
  d.emplace("bitfield", record.bitfield);
  d.emplace("file_size", record.file_size);
  d.emplace("final_url", record.final_url);
  d.emplace("piece_num", record.piece_num);
  d.emplace("piece_size", record.piece_size);
  // An empty validator writes no key, and a missing key reads back as empty, so both cases
  // round-trip.
  if (!record.validator.empty()) {
    d.emplace("validator", record.validator);
  }
  return bencode::encode(bencode::value(std::move(d)));
}

std::optional<state_record> decode_state_record(std::string_view bytes) {
  const auto decoded = bencode::decode(bytes);
  const bencode::dict* d = decoded ? decoded->as_dict() : nullptr;
  if (d == nullptr) {
    return std::nullopt;
  }
  const std::string* bitfield = find_string(*d, "bitfield");
  const std::int64_t* file_size = find_int(*d, "file_size");
  const std::string* final_url = find_string(*d, "final_url");
  const std::int64_t* piece_num = find_int(*d, "piece_num");
  const std::int64_t* piece_size = find_int(*d, "piece_size");
  if (bitfield == nullptr || file_size == nullptr || final_url == nullptr || piece_num == nullptr ||
      piece_size == nullptr) {
    return std::nullopt;
  }
  if (*piece_size <= 0 || *file_size < 0) {
    return std::nullopt;
  }
  const std::string* validator = find_string(*d, "validator");
  // A "validator" key of another type rejects the record, while a missing one is allowed.
  if (validator == nullptr && d->contains("validator")) {
    return std::nullopt;
  }
  const std::int64_t expected_pieces =
      *file_size / *piece_size + (*file_size % *piece_size != 0 ? 1 : 0);
  if (*piece_num != expected_pieces) {
    return std::nullopt;
  }
  const std::size_t bitfield_bytes =
      static_cast<std::size_t>(*piece_num / 8 + (*piece_num % 8 != 0 ? 1 : 0));
  if (bitfield->size() < bitfield_bytes) {
    return std::nullopt;
  }
  state_record record;
  record.bitfield = bitfield->substr(0, bitfield_bytes);
  // Example: 3 pieces give tail 3, and the low byte of 0xFF00 >> 3 is 0xE0, which keeps the top
  // three bits, one per piece.
  if (const int tail = static_cast<int>(*piece_num % 8); tail != 0) {
    record.bitfield.back() =
        static_cast<char>(static_cast<unsigned char>(record.bitfield.back()) & (0xFF00u >> tail));
  }
  record.file_size = *file_size;
  record.final_url = *final_url;
  record.piece_num = *piece_num;
  record.piece_size = *piece_size;
  if (validator != nullptr) {
    record.validator = *validator;
  }
  return record;
}

bool decode_state_identity(std::string_view bytes, std::string& final_url,
                           std::int64_t& file_size) {
  const auto decoded = bencode::decode(bytes);
  const bencode::dict* d = decoded ? decoded->as_dict() : nullptr;
  if (d == nullptr) {
    return false;
  }
  const std::string* url = find_string(*d, "final_url");
  const std::int64_t* size = find_int(*d, "file_size");
  // Only presence and type are checked here; the size and piece values are not.
  if (url == nullptr || size == nullptr) {
    return false;
  }
  final_url = *url;
  file_size = *size;
  return true;
}

}  // namespace dl
