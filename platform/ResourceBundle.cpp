#include "platform/ResourceBundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/ExecutablePath.h"

namespace platform {
namespace {

constexpr char kMagic[8] = {'V', 'X', 'R', 'S', 'R', 'C', '0', '1'};
constexpr std::uint64_t kTrailerSize = 32;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::uint64_t GetLe(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = (v << 8) | p[i];
  }
  return v;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
}

bool ReadAt(std::FILE* f, std::uint64_t offset, void* buffer, std::size_t size) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return false;
  }
  return std::fread(buffer, 1, size, f) == size;
}

struct Layout {
  bool hasBundle = false;
  std::uint64_t fileSize = 0;
  std::uint64_t bundleStart = 0;
  std::uint64_t indexOffset = 0;
  std::uint64_t indexSize = 0;
};

bool ReadLayout(std::FILE* f, Layout& layout, std::string& error) {
  if (fseeko(f, 0, SEEK_END) != 0) {
    error = "cannot seek";
    return false;
  }
  layout.fileSize = static_cast<std::uint64_t>(ftello(f));
  if (layout.fileSize < kTrailerSize) {
    return true;
  }
  std::uint8_t trailer[kTrailerSize];
  if (!ReadAt(f, layout.fileSize - kTrailerSize, trailer, sizeof trailer)) {
    error = "cannot read the trailer";
    return false;
  }
  if (std::memcmp(trailer, kMagic, sizeof kMagic) != 0) {
    return true;
  }
  layout.bundleStart = GetLe(trailer + 8, 8);
  layout.indexOffset = GetLe(trailer + 16, 8);
  layout.indexSize = GetLe(trailer + 24, 8);
  const std::uint64_t bundleEnd = layout.fileSize - kTrailerSize;
  if (layout.bundleStart > bundleEnd || layout.indexOffset > bundleEnd - layout.bundleStart ||
      layout.indexSize != bundleEnd - layout.bundleStart - layout.indexOffset) {
    error = "damaged resource trailer";
    return false;
  }
  layout.hasBundle = true;
  return true;
}

FilePtr OpenWithLayout(const std::string& path, Layout& layout, std::string& error) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!ReadLayout(f.get(), layout, error)) {
    return nullptr;
  }
  return f;
}

}  // namespace

bool ResourceBundle::ImageSize(const std::string& path, std::uint64_t& size, std::string& error) {
  Layout layout;
  if (!OpenWithLayout(path, layout, error)) {
    return false;
  }
  size = layout.hasBundle ? layout.bundleStart : layout.fileSize;
  return true;
}

bool ResourceBundle::ReadFile(const std::string& path, ResourceBundle& out, std::string& error) {
  out.m_entries.clear();
  Layout layout;
  FilePtr f = OpenWithLayout(path, layout, error);
  if (!f) {
    return false;
  }
  if (!layout.hasBundle) {
    return true;
  }
  std::vector<std::uint8_t> index(layout.indexSize);
  if (!ReadAt(f.get(), layout.bundleStart + layout.indexOffset, index.data(), index.size())) {
    error = "cannot read the resource index";
    return false;
  }
  std::size_t pos = 0;
  auto need = [&](std::size_t n) { return index.size() - pos >= n; };
  if (!need(4)) {
    error = "damaged resource index";
    return false;
  }
  const auto count = GetLe(index.data(), 4);
  pos = 4;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!need(2)) {
      error = "damaged resource index";
      return false;
    }
    const auto typeLen = static_cast<std::size_t>(GetLe(index.data() + pos, 2));
    pos += 2;
    if (!need(typeLen + 4 + 8 + 8)) {
      error = "damaged resource index";
      return false;
    }
    Resource res;
    res.type.assign(reinterpret_cast<const char*>(index.data() + pos), typeLen);
    pos += typeLen;
    res.id = static_cast<std::uint32_t>(GetLe(index.data() + pos, 4));
    const auto offset = GetLe(index.data() + pos + 4, 8);
    const auto size = GetLe(index.data() + pos + 12, 8);
    pos += 20;
    if (offset > layout.indexOffset || size > layout.indexOffset - offset) {
      error = "resource " + res.type + " " + std::to_string(res.id) + " lies outside the bundle";
      return false;
    }
    res.data.resize(size);
    if (size != 0 && !ReadAt(f.get(), layout.bundleStart + offset, res.data.data(), size)) {
      error = "cannot read resource data";
      return false;
    }
    out.m_entries.push_back(std::move(res));
  }
  return true;
}

const std::vector<std::uint8_t>* ResourceBundle::Find(std::string_view type,
                                                      std::uint32_t id) const {
  for (const auto& res : m_entries) {
    if (res.type == type && res.id == id) {
      return &res.data;
    }
  }
  return nullptr;
}

void ResourceBundle::Set(std::string_view type, std::uint32_t id, std::vector<std::uint8_t> data) {
  for (auto& res : m_entries) {
    if (res.type == type && res.id == id) {
      res.data = std::move(data);
      return;
    }
  }
  m_entries.push_back(Resource{std::string(type), id, std::move(data)});
}

bool ResourceBundle::Remove(std::string_view type, std::uint32_t id) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->type == type && it->id == id) {
      m_entries.erase(it);
      return true;
    }
  }
  return false;
}

bool ResourceBundle::WriteFile(const std::string& exePath, const std::string& outPath,
                               std::string& error) const {
  std::uint64_t imageSize = 0;
  if (!ImageSize(exePath, imageSize, error)) {
    return false;
  }
  struct stat st {};
  if (::stat(exePath.c_str(), &st) != 0) {
    error = exePath + ": " + std::strerror(errno);
    return false;
  }
  FilePtr in(std::fopen(exePath.c_str(), "rb"));
  if (!in) {
    error = exePath + ": " + std::strerror(errno);
    return false;
  }
  const std::string tmpPath = outPath + ".tmp-rc";
  FilePtr out(std::fopen(tmpPath.c_str(), "wb"));
  if (!out) {
    error = tmpPath + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t left = imageSize; ok && left > 0;) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    ok = std::fread(buffer.data(), 1, chunk, in.get()) == chunk &&
         std::fwrite(buffer.data(), 1, chunk, out.get()) == chunk;
    left -= chunk;
  }
  std::vector<std::uint8_t> index;
  PutLe(index, m_entries.size(), 4);
  std::uint64_t offset = 0;
  for (const auto& res : m_entries) {
    if (!ok) {
      break;
    }
    PutLe(index, res.type.size(), 2);
    index.insert(index.end(), res.type.begin(), res.type.end());
    PutLe(index, res.id, 4);
    PutLe(index, offset, 8);
    PutLe(index, res.data.size(), 8);
    ok = res.data.empty() ||
         std::fwrite(res.data.data(), 1, res.data.size(), out.get()) == res.data.size();
    offset += res.data.size();
  }
  std::vector<std::uint8_t> trailer(kMagic, kMagic + sizeof kMagic);
  PutLe(trailer, imageSize, 8);
  PutLe(trailer, offset, 8);
  PutLe(trailer, index.size(), 8);
  ok = ok && std::fwrite(index.data(), 1, index.size(), out.get()) == index.size() &&
       std::fwrite(trailer.data(), 1, trailer.size(), out.get()) == trailer.size();
  ok = (std::fclose(out.release()) == 0) && ok;
  if (!ok) {
    error = tmpPath + ": write failed";
    std::remove(tmpPath.c_str());
    return false;
  }
  ::chmod(tmpPath.c_str(), st.st_mode & 07777);
  if (std::rename(tmpPath.c_str(), outPath.c_str()) != 0) {
    error = outPath + ": " + std::strerror(errno);
    std::remove(tmpPath.c_str());
    return false;
  }
  return true;
}

const ResourceBundle& OwnResources() {
  static const ResourceBundle bundle = [] {
    ResourceBundle b;
    std::string error;
    ResourceBundle::ReadFile(ExecutablePath(), b, error);
    return b;
  }();
  return bundle;
}

std::vector<std::uint8_t> LoadOwnResource(std::string_view type, std::uint32_t id) {
  const auto* data = OwnResources().Find(type, id);
  return data ? *data : std::vector<std::uint8_t>{};
}

}  // namespace platform
