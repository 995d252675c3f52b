// Resources carried inside an executable, addressed by type name and numeric id.
//
// The bundle is appended to the linked ELF image, so a built executable can be given other
// data without recompiling (the resource tool does this). On disk:
//
//   [executable image][entry data ...][index][trailer]
//   trailer, 32 bytes: "VXRSRC01", u64 bundle start, u64 index offset, u64 index size
//   index: u32 count, then per entry: u16 type length, type bytes, u32 id,
//          u64 data offset (from the bundle start), u64 data size
//
// All integers are little-endian. Offsets are bounds-checked when read: a damaged bundle
// reads as an error, never past the file.
#pragma once

#include <cstdint>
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

struct Resource {
  std::string type;
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
};

class ResourceBundle {
 public:
  // Reads the bundle of the file at `path`. A file without a bundle gives an empty bundle
  // and true; an unreadable file or a damaged bundle gives false with `error` set.
  static bool ReadFile(const std::string& path, ResourceBundle& out, std::string& error);

  // Null when absent. The pointer stays valid until the bundle is changed.
  const std::vector<std::uint8_t>* Find(std::string_view type, std::uint32_t id) const;
  // Adds the resource, or replaces the data of an existing one in place.
  void Set(std::string_view type, std::uint32_t id, std::vector<std::uint8_t> data);
  bool Remove(std::string_view type, std::uint32_t id);
  const std::vector<Resource>& Entries() const { return m_entries; }

  // Writes the image of `exePath` without its old bundle, followed by this bundle, to
  // `outPath` (which may be `exePath`). The file is written beside the target and renamed
  // over it, keeping the source's permission bits.
  bool WriteFile(const std::string& exePath, const std::string& outPath, std::string& error) const;

  // The length of the executable image in front of any bundle in `path`.
  static bool ImageSize(const std::string& path, std::uint64_t& size, std::string& error);

 private:
  std::vector<Resource> m_entries;
};

// The resources of the running executable, read on first use. Empty when it has none.
const ResourceBundle& OwnResources();

// Copies of a resource of the running executable; empty when absent.
std::vector<std::uint8_t> LoadOwnResource(std::string_view type, std::uint32_t id);

}  // namespace platform
