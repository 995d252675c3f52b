#include "platform/ZipArchive.h"

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/SafeFiles.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) {
    return false;
  }
  for (const auto& part : fs::path(name)) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

}  // namespace

bool CreateDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return fs::is_directory(path, ec);
}

bool ExtractZip(std::span<const std::uint8_t> archive, const std::string& folder,
                std::string& error) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &zerr);
  if (src == nullptr) {
    error = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(src, ZIP_RDONLY, &zerr));
  if (!zip) {
    error = zip_error_strerror(&zerr);
    zip_source_free(src);
    zip_error_fini(&zerr);
    return false;
  }
  zip_error_fini(&zerr);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  std::vector<char> buffer(1 << 16);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* rawName = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    const std::string name = rawName ? rawName : "";
    if (!IsSafeEntryName(name)) {
      error = "unsafe entry name in archive: " + name;
      return false;
    }
    const fs::path target = fs::path(folder) / name;
    const fs::path dir = name.back() == '/' ? target : target.parent_path();
    if (const PathTrust trust = PrepareFolder(dir.string(), 0755); trust != PathTrust::kTrusted) {
      error = dir.string() + " " + PathTrustText(trust);
      return false;
    }
    if (name.back() == '/') {
      continue;
    }
    std::unique_ptr<zip_file_t, EntryCloser> entry(
        zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry) {
      error = "cannot read entry " + name;
      return false;
    }
    PathTrust trust = PathTrust::kTrusted;
    const int fd = OpenFileForWriting(target.string(), 0644, false, trust);
    if (fd < 0) {
      error = target.string() + " " + PathTrustText(trust);
      return false;
    }
    bool written = true;
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) {
        error = "damaged entry " + name;
        ::close(fd);
        return false;
      }
      if (n == 0) {
        break;
      }
      for (zip_int64_t done = 0; written && done < n;) {
        const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) {
          continue;
        }
        written = w > 0;
        done += w > 0 ? w : 0;
      }
    }
    if (::close(fd) != 0 || !written) {
      error = "cannot write " + target.string();
      return false;
    }
  }
  return true;
}

bool CreateZipFromFolder(const std::string& folder, const std::string& zipPath,
                         std::string& error) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      files.push_back(fs::relative(it->path(), folder, ec));
    }
  }
  if (ec) {
    error = folder + ": " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  fs::remove(zipPath, ec);
  int zerr = 0;
  zip_t* zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (zip == nullptr) {
    error = "cannot create " + zipPath;
    return false;
  }
  std::unique_ptr<zip_t, ArchiveCloser> guard(zip);
  for (const auto& rel : files) {
    const std::string full = (fs::path(folder) / rel).string();
    zip_source_t* src = zip_source_file(zip, full.c_str(), 0, -1);
    if (src == nullptr) {
      error = "cannot read " + full;
      return false;
    }
    const zip_int64_t index =
        zip_file_add(zip, rel.generic_string().c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      error = "cannot add " + full;
      return false;
    }
    zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), 315532800, 0);  // 1980-01-01
  }
  if (zip_close(guard.release()) != 0) {
    error = std::string("cannot write ") + zipPath + ": " + zip_strerror(zip);
    zip_discard(zip);
    return false;
  }
  return true;
}

}  // namespace platform
