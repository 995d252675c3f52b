/*
 * Finds a named section in a 64-bit little-endian ELF file read through the caller's readAt,
 * checking each offset and size against fileSize before reading. FindElfSection reads the file
 * header, takes the section count and name-table index from section 0 when the header defers them,
 * reads the whole section table, then the section name table, and compares each section's name
 * with `name`. kFound fills `extent`, kAbsent means no section has that name, and kInvalid sets
 * `error` and leaves `extent` untouched.
 */
#include "platform/ElfSection.h"

#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr std::uint64_t kHeaderSize = 64;
constexpr std::uint64_t kSectionHeaderSize = 64;
// The ELF type for sections that take no space in the file, so their offset and size name no bytes
// to read.
constexpr std::uint32_t kSectionNoBits = 8;
// The ELF marker saying the real name-table index is kept in section 0's link field.
constexpr std::uint16_t kExtendedIndex = 0xffff;

// Reads `bytes` little-endian bytes: {0x34, 0x12} gives 0x1234.
std::uint64_t Le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = (v << 8) | p[i];
  }
  return v;
}

// True when [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  // Subtracts rather than adding offset and size, so a huge size cannot wrap the sum past the
  // test.
  return offset <= fileSize && size <= fileSize - offset;
}

struct SectionHeader {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

// The field offsets of an ELF64 section header: name 0, type 4, offset 24, size 32, link 40.
SectionHeader ParseSectionHeader(const std::uint8_t* p) {
  SectionHeader h;
  h.name = static_cast<std::uint32_t>(Le(p, 4));
  h.type = static_cast<std::uint32_t>(Le(p + 4, 4));
  h.offset = Le(p + 24, 8);
  h.size = Le(p + 32, 8);
  h.link = static_cast<std::uint32_t>(Le(p + 40, 4));
  return h;
}

ElfFind Invalid(std::string& error, const char* why) {
  error = why;
  return ElfFind::kInvalid;
}

}  // namespace

ElfFind FindElfSection(const ReadAtFn& readAt, std::uint64_t fileSize, std::string_view name,
                       FileExtent& extent, std::string& error) {
  std::uint8_t header[kHeaderSize];
  if (fileSize < kHeaderSize || !readAt(0, header) ||
      std::memcmp(header,
                  "\x7F"
                  "ELF",
                  4) != 0) {
    return Invalid(error, "not an ELF executable");
  }
  // Identification byte 4 must be 2 (64-bit) and byte 5 must be 1 (little-endian).
  if (header[4] != 2 || header[5] != 1) {
    return Invalid(error, "not a 64-bit little-endian ELF executable");
  }
  // From the ELF64 header: the section table's offset (40), its entry size (58), its entry count
  // (60) and the name table's index (62).
  const std::uint64_t tableOffset = Le(header + 40, 8);
  const auto entrySize = Le(header + 58, 2);
  std::uint64_t count = Le(header + 60, 2);
  std::uint64_t namesIndex = Le(header + 62, 2);
  if (tableOffset == 0) {
    return Invalid(error, "the file has no section table (truncated or damaged)");
  }
  // Only the first entry is checked here, because the real count may still be in section 0.
  if (entrySize != kSectionHeaderSize || !Inside(tableOffset, kSectionHeaderSize, fileSize)) {
    return Invalid(error, "the section table lies outside the file (truncated or damaged)");
  }
  // Files with very many sections keep the count and the name table's index in section 0.
  if (count == 0 || namesIndex == kExtendedIndex) {
    std::uint8_t first[kSectionHeaderSize];
    if (!readAt(tableOffset, first)) {
      return Invalid(error, "cannot read the section table");
    }
    const SectionHeader zero = ParseSectionHeader(first);
    if (count == 0) {
      count = zero.size;
    }
    if (namesIndex == kExtendedIndex) {
      namesIndex = zero.link;
    }
  }
  // The division test keeps count * 64 from overflowing: a count of at most fileSize / 64 yields a
  // product of at most fileSize.
  if (count > fileSize / kSectionHeaderSize ||
      !Inside(tableOffset, count * kSectionHeaderSize, fileSize)) {
    return Invalid(error, "the section table lies outside the file (truncated or damaged)");
  }
  // The index must name an entry inside the table just bounded.
  if (namesIndex >= count) {
    return Invalid(error, "the section name table is missing (damaged file)");
  }
  std::vector<std::uint8_t> table(count * kSectionHeaderSize);
  if (!readAt(tableOffset, table)) {
    return Invalid(error, "cannot read the section table");
  }
  const SectionHeader names = ParseSectionHeader(table.data() + namesIndex * kSectionHeaderSize);
  if (names.type == kSectionNoBits || !Inside(names.offset, names.size, fileSize)) {
    return Invalid(error, "the section name table lies outside the file (truncated or damaged)");
  }
  std::vector<std::uint8_t> nameBytes(names.size);
  if (!readAt(names.offset, nameBytes)) {
    return Invalid(error, "cannot read the section name table");
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const SectionHeader s = ParseSectionHeader(table.data() + i * kSectionHeaderSize);
    if (s.name >= nameBytes.size()) {
      continue;
    }
    const auto* start = reinterpret_cast<const char*>(nameBytes.data() + s.name);
    // strnlen is bounded by the rest of the table, so an unterminated last name stops at the
    // table's end.
    const std::string_view sectionName(start, strnlen(start, nameBytes.size() - s.name));
    if (sectionName != name) {
      continue;
    }
    // The first section with a matching name decides; a later one of the same name is never seen.
    if (s.type == kSectionNoBits || !Inside(s.offset, s.size, fileSize)) {
      error = "section " + std::string(name) + " lies outside the file (truncated or damaged)";
      return ElfFind::kInvalid;
    }
    extent = FileExtent{s.offset, s.size};
    return ElfFind::kFound;
  }
  return ElfFind::kAbsent;
}

}  // namespace platform
