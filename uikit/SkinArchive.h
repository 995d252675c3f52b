// The files of a skin: held in memory from a zip (the skin resource) or read from a folder
// (development). Names are looked up with "/" or "\" and without regard to ASCII case, as
// the skin files spell them either way.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ui {

class SkinArchive {
 public:
  // Null (and `error` set) when the bytes are not a readable zip. Entries larger than
  // 64 MiB are refused.
  static std::shared_ptr<const SkinArchive> FromZip(std::span<const std::uint8_t> zip,
                                                    std::string& error);
  // Files are read from below `folder` on demand.
  static std::shared_ptr<const SkinArchive> FromFolder(std::string folder);

  // The bytes of `name` ("img\\logo.png"), or nothing when absent. Names that climb out
  // of the skin ("..") are absent.
  std::optional<std::vector<std::uint8_t>> Read(const std::wstring& name) const;

  // "img\\a.PNG" -> "img/a.png".
  static std::string NormalizeName(const std::wstring& name);

 private:
  std::map<std::string, std::vector<std::uint8_t>> m_files;  // by normalised name
  std::string m_folder;                                      // empty for a zip
};

}  // namespace ui
