/*
 * Maps normalised skin names to file contents. A zip's entries are held in memory, while a folder
 * keeps only each file's real relative path and Read opens it on demand. Both sources share the
 * same key form, so lookups ignore slash style and ASCII case in either mode.
 */
#include "uikit/SkinArchive.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/TextConvert.h"
#include "platform/ZipArchive.h"

namespace ui {
namespace fs = std::filesystem;
namespace {

// Only ASCII letters are folded; bytes of multi-byte UTF-8 sequences lie outside A-Z and pass
// through. Leading "./" pairs are stripped repeatedly, so ".\\./img\\A.png" becomes "img/a.png".
std::string NormalizeUtf8(std::string name) {
  for (char& c : name) {
    if (c == '\\') {
      c = '/';
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  while (name.starts_with("./")) {
    name.erase(0, 2);
  }
  return name;
}

// Runs on the normalised key, so backslash spellings of ".." are caught too.
bool ClimbsOut(const std::string& name) {
  if (name.starts_with("/")) {
    return true;
  }
  for (const auto& part : fs::path(name)) {
    if (part == "..") {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string SkinArchive::NormalizeName(const std::wstring& name) {
  return NormalizeUtf8(platform::WideToUtf8(name));
}

std::shared_ptr<const SkinArchive> SkinArchive::FromZip(std::span<const std::uint8_t> zip,
                                                        std::string& error) {
  auto skin = std::shared_ptr<SkinArchive>(new SkinArchive());
  const bool ok = platform::ForEachZipEntry(
      zip,
      [&skin](const std::string& name, std::vector<std::uint8_t>& bytes, std::string&) {
        // Empty names and directory entries are skipped; a later entry whose name normalises to
        // the same key overwrites an earlier one.
        if (!name.empty() && !name.ends_with("/")) {
          skin->m_files[NormalizeUtf8(name)] = std::move(bytes);
        }
        return true;
      },
      error);
  return ok ? skin : nullptr;
}

std::shared_ptr<const SkinArchive> SkinArchive::FromFolder(std::string folder) {
  auto skin = std::shared_ptr<SkinArchive>(new SkinArchive());
  skin->m_folder = std::move(folder);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(skin->m_folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      const std::string rel = fs::relative(it->path(), skin->m_folder, ec).generic_string();
      // The value holds the real relative path; read on demand.
      const std::string key = NormalizeUtf8(rel);
      // The key is case-folded but the stored path keeps its real spelling, so a lookup still
      // opens the file on a case-sensitive file system.
      skin->m_files[key] = std::vector<std::uint8_t>(rel.begin(), rel.end());
    }
  }
  return skin;
}

std::optional<std::vector<std::uint8_t>> SkinArchive::Read(const std::wstring& name) const {
  const std::string key = NormalizeName(name);
  if (key.empty() || ClimbsOut(key)) {
    return std::nullopt;
  }
  auto it = m_files.find(key);
  if (it == m_files.end()) {
    return std::nullopt;
  }
  if (m_folder.empty()) {
    return it->second;
  }
  const std::string rel(it->second.begin(), it->second.end());
  std::ifstream in(fs::path(m_folder) / rel, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ui
