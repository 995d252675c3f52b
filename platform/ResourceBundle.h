// Resources carried inside an executable, addressed by type name and numeric id.
//
// The bundle is the one note of the ELF section ".note.vexmora.rc" (owner "Vexmora"). The
// section has no alloc flag, so the loader never maps it, and it is a note, which `strip
// --strip-all`, `objcopy --strip-debug` and `eu-strip` all keep (eu-strip drops other
// non-alloc data sections). A built executable gets other data without recompiling: the
// section is replaced with binutils' objcopy. The note's descriptor is the bundle:
//
//   "VXRSRC02", u32 count, then per entry: u16 type length, type bytes, u32 id,
//   u64 data offset (from the bundle start), u64 data size; then the entries' data
//
// All integers are little-endian. The index is checked before any entry is allocated: every
// entry lies behind the index and inside the section, and no two entries overlap, so what is
// read never exceeds the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Type names used by the setup.
inline constexpr std::string_view kResTypeZip = "ZIPRES";
inline constexpr std::string_view kResTypeData = "RCDATA";
inline constexpr std::string_view kResTypeIcon = "ICON";
inline constexpr std::string_view kResTypeVersion = "VERSION";
inline constexpr std::string_view kResTypeSettings = "SETTINGS";

// Ids of the setup's own resources.
inline constexpr std::uint32_t kResIdIcon = 101;             // ICON: the window's icon
inline constexpr std::uint32_t kResIdLanguageArchive = 105;  // RCDATA: the language archive
inline constexpr std::uint32_t kResIdAddressTable = 107;     // RCDATA: the address table

// The section that holds the bundle.
inline constexpr std::string_view kResourceSection = ".note.vexmora.rc";

// The largest bundle read or written: room for several resources of the 64 MiB a resource
// file may have, far below what a crafted section header could claim.
inline constexpr std::uint64_t kMaxBundleSize = 256u << 20;

struct Resource {
  std::string type;
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
};

class ResourceBundle {
 public:
  // Reads the bundle of the file at `path`. False with `error` set when the file cannot be
  // read, is not an ELF executable, carries no resources, or its resources are damaged. A
  // section larger than kMaxBundleSize is refused before anything is read of it.
  static bool ReadFile(const std::string& path, ResourceBundle& out, std::string& error);
  // The same, telling an executable without resources (kAbsent, `out` empty, `error` set)
  // from a failure: a new bundle may be written to such a file.
  enum class ReadResult { kRead, kAbsent, kFailed };
  static ReadResult Read(const std::string& path, ResourceBundle& out, std::string& error);

  // Parses a bundle (no I/O). False with `error` set when its index is damaged.
  static bool Parse(std::span<const std::uint8_t> bundle, ResourceBundle& out, std::string& error);
  // The bundle of the current entries.
  std::vector<std::uint8_t> Serialize() const;

  // Null when absent. The pointer stays valid until the bundle is changed.
  const std::vector<std::uint8_t>* Find(std::string_view type, std::uint32_t id) const;
  // Adds the resource, or replaces the data of an existing one in place.
  void Set(std::string_view type, std::uint32_t id, std::vector<std::uint8_t> data);
  bool Remove(std::string_view type, std::uint32_t id);
  const std::vector<Resource>& Entries() const { return m_entries; }

  // Writes `exePath` with this bundle as its resource section (added, or replacing the old
  // one) to `outPath`, which may be `exePath`. Runs objcopy (binutils; $VEXMORA_OBJCOPY
  // names another one); the result is written beside the target and renamed over it,
  // keeping the source's permission bits. A bundle larger than kMaxBundleSize is refused.
  bool WriteFile(const std::string& exePath, const std::string& outPath, std::string& error) const;

 private:
  std::vector<Resource> m_entries;
};

// The resources of the running executable, read on first use. Empty when it has none or
// they are damaged; OwnResourcesError() then says why (empty when they were read).
const ResourceBundle& OwnResources();
const std::string& OwnResourcesError();

// Copies of a resource of the running executable; empty when absent.
std::vector<std::uint8_t> LoadOwnResource(std::string_view type, std::uint32_t id);

}  // namespace platform
