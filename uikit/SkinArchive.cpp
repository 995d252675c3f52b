#include "uikit/SkinArchive.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/TextConvert.h"

namespace ui {
namespace fs = std::filesystem;
namespace {

constexpr zip_uint64_t kMaxEntrySize = 64u << 20;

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
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &zerr);
  zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &zerr) : nullptr;
  if (archive == nullptr) {
    error = zip_error_strerror(&zerr);
    if (src != nullptr) {
      zip_source_free(src);
    }
    zip_error_fini(&zerr);
    return nullptr;
  }
  zip_error_fini(&zerr);
  auto skin = std::shared_ptr<SkinArchive>(new SkinArchive());
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
      continue;
    }
    const std::string name = st.name;
    if (name.empty() || name.back() == '/') {
      continue;
    }
    if (st.size > kMaxEntrySize) {
      error = "skin entry too large: " + name;
      zip_discard(archive);
      return nullptr;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.size));
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    const zip_int64_t got =
        file ? zip_fread(file, bytes.data(), bytes.size()) : static_cast<zip_int64_t>(-1);
    if (file != nullptr) {
      zip_fclose(file);
    }
    if (got != static_cast<zip_int64_t>(bytes.size())) {
      error = "cannot read skin entry " + name;
      zip_discard(archive);
      return nullptr;
    }
    skin->m_files[NormalizeUtf8(name)] = std::move(bytes);
  }
  zip_discard(archive);
  return skin;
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
