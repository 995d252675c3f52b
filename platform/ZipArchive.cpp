/*
 * Reads zip archives held in memory by giving minizip file functions over a byte span, then walks
 * the directory entry by entry and hands each entry's fully read, size-checked bytes to a
 * callback. ExtractZip is one such callback that writes entries below a folder;
 * CreateZipFromFolder goes the other way through minizip's writer on disk.
 */
#include "platform/ZipArchive.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/FdIo.h"
#include "platform/SafeFiles.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// Refuses empty names, names starting with '/', any backslash and any path component equal to
// "..", so "a/../b" is refused while "a/..b" passes.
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

// minizip's file functions over a buffer in memory (read only).
struct MemoryStream {
  // `pos` never exceeds bytes.size(): SeekMemory refuses any target past the end, and ReadMemory
  // advances only by what it copied.
  std::span<const std::uint8_t> bytes;
  std::uint64_t pos = 0;
};

voidpf OpenMemory(voidpf opaque, const void* /*name*/, int mode) {
  return (mode & ZLIB_FILEFUNC_MODE_WRITE) != 0 ? nullptr : opaque;
}

uLong ReadMemory(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
  auto* m = static_cast<MemoryStream*>(stream);
  // A read at the end copies nothing and returns 0, which minizip takes as end of data.
  const std::uint64_t left = m->bytes.size() - std::min<std::uint64_t>(m->pos, m->bytes.size());
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
  if (n != 0) {
    std::memcpy(buf, m->bytes.data() + m->pos, n);
  }
  m->pos += n;
  return static_cast<uLong>(n);
}

uLong WriteMemory(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buf*/, uLong /*size*/) {
  return 0;
}

ZPOS64_T TellMemory(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MemoryStream*>(stream)->pos;
}

long SeekMemory(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto* m = static_cast<MemoryStream*>(stream);
  std::uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    base = m->pos;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    base = m->bytes.size();
  } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
    return -1;
  }
  // Offsets are unsigned, so only forward moves from the base are possible, and this form avoids
  // overflow. Example: size 100, pos 90, SEEK_CUR by 20: 90 > 100 - 20, so the result is -1 and
  // pos stays 90.
  if (offset > m->bytes.size() || base > m->bytes.size() - offset) {
    return -1;
  }
  m->pos = base + offset;
  return 0;
}

int CloseMemory(voidpf /*opaque*/, voidpf /*stream*/) {
  return 0;
}

int ErrorMemory(voidpf /*opaque*/, voidpf /*stream*/) {
  return 0;
}

struct UnzipCloser {
  void operator()(unzFile z) const { unzClose(z); }
};

bool ReadCurrentEntry(unzFile zip, std::uint64_t size, std::vector<std::uint8_t>& bytes) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    return false;
  }
  // The directory size is already at most kMaxZipEntrySize, so the buffer is allocated up front.
  // Each read asks for at most 1 MiB, and a zero or negative return ends the loop as a failure.
  bytes.assign(static_cast<std::size_t>(size), 0);
  std::size_t got = 0;
  bool ok = true;
  while (ok && got < bytes.size()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
    const int n = unzReadCurrentFile(zip, bytes.data() + got, chunk);
    ok = n > 0;
    got += ok ? static_cast<std::size_t>(n) : 0;
  }
  // Nothing may follow the size the directory states.
  std::uint8_t extra = 0;
  ok = ok && unzReadCurrentFile(zip, &extra, 1) == 0;
  // Closing after the whole entry was read checks its CRC-32.
  return (unzCloseCurrentFile(zip) == UNZ_OK) && ok;
}

}  // namespace

bool CreateDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return fs::is_directory(path, ec);
}

bool ForEachZipEntry(std::span<const std::uint8_t> archive, const ZipEntryFn& onEntry,
                     std::string& error) {
  MemoryStream stream{archive, 0};
  zlib_filefunc64_def io{};
  io.zopen64_file = OpenMemory;
  io.zread_file = ReadMemory;
  io.zwrite_file = WriteMemory;
  io.ztell64_file = TellMemory;
  io.zseek64_file = SeekMemory;
  io.zclose_file = CloseMemory;
  io.zerror_file = ErrorMemory;
  io.opaque = &stream;
  // unzOpen2_64 reads through `io`, so `stream` must outlive `zip`. Both live until this function
  // returns, and the deleter closes the archive on every return.
  std::unique_ptr<void, UnzipCloser> zip(unzOpen2_64("memory", &io));
  if (!zip) {
    error = "not a readable zip archive";
    return false;
  }
  for (int rc = unzGoToFirstFile(zip.get()); rc != UNZ_END_OF_LIST_OF_FILE;
       rc = unzGoToNextFile(zip.get())) {
    unz_file_info64 info{};
    char rawName[1024];
    if (rc != UNZ_OK || unzGetCurrentFileInfo64(zip.get(), &info, rawName, sizeof rawName, nullptr,
                                                0, nullptr, 0) != UNZ_OK) {
      error = "damaged zip directory";
      return false;
    }
    const std::string name(rawName, strnlen(rawName, sizeof rawName));
    // Checked before any allocation, so an entry declaring a huge size is refused without being
    // read.
    if (info.uncompressed_size > kMaxZipEntrySize) {
      error = "zip entry too large: " + name;
      return false;
    }
    std::vector<std::uint8_t> bytes;
    // Entries whose name ends in '/' are passed on with empty bytes and are never opened.
    if (!name.ends_with("/") && !ReadCurrentEntry(zip.get(), info.uncompressed_size, bytes)) {
      error = "damaged zip entry " + name;
      return false;
    }
    if (!onEntry(name, bytes, error)) {
      return false;
    }
  }
  return true;
}

bool ExtractZip(std::span<const std::uint8_t> archive, const std::string& folder,
                std::string& error) {
  return ForEachZipEntry(
      archive,
      [&folder](const std::string& name, std::vector<std::uint8_t>& bytes, std::string& err) {
        // The name check runs before any path is built, so nothing is created for a refused entry.
        if (!IsSafeEntryName(name)) {
          err = "unsafe entry name in archive: " + name;
          return false;
        }
        const fs::path target = fs::path(folder) / name;
        // A folder entry prepares itself, and a file entry prepares its parent, so files whose
        // folders have no entries of their own still get them.
        const fs::path parent = name.ends_with("/") ? target : target.parent_path();
        if (const PathTrust trust = PrepareFolder(parent.string(), 0755);
            trust != PathTrust::kTrusted) {
          err = parent.string() + " " + PathTrustText(trust);
          return false;
        }
        if (name.ends_with("/")) {
          return true;
        }
        PathTrust trust = PathTrust::kTrusted;
        const int fd = OpenFileForWriting(target.string(), 0644, false, trust);
        if (fd < 0) {
          err = target.string() + " " + PathTrustText(trust);
          return false;
        }
        const bool written = WriteAll(
            fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (::close(fd) != 0 || !written) {
          err = "cannot write " + target.string();
          return false;
        }
        return true;
      },
      error);
}

bool CreateZipFromFolder(const std::string& folder, const std::string& zipPath,
                         std::string& error) {
  std::error_code ec;
  std::vector<fs::path> files;
  // Stops at the first iteration error. Only regular files are collected, as paths relative to
  // `folder`.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      files.push_back(fs::relative(it->path(), folder, ec));
    }
  }
  if (ec) {
    error = folder + ": " + ec.message();
    return false;
  }
  // Sorting makes entry order independent of directory listing order; with the fixed entry time,
  // this gives identical archives for identical input.
  std::sort(files.begin(), files.end());
  // Any existing file at zipPath is removed before minizip creates a new one.
  fs::remove(zipPath, ec);
  zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    error = "cannot create " + zipPath;
    return false;
  }
  // General purpose bit 11 marks entry names as UTF-8 in the zip format.
  constexpr uLong kUtf8Names = 1u << 11;
  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;  // entry times: 1980-01-01 00:00
  info.tmz_date.tm_mday = 1;
  bool ok = true;
  for (const auto& rel : files) {
    const std::string full = (fs::path(folder) / rel).string();
    // An entry the reader would refuse is refused here already.
    std::string bytes;
    // The kMaxZipEntrySize limit also keeps each size within the unsigned length passed to
    // zipWriteInFileInZip (64 MiB is 67108864 bytes).
    if (const ReadLimited read = ReadRegularFile(full, kMaxZipEntrySize, bytes);
        read != ReadLimited::kOk) {
      error = read == ReadLimited::kTooLarge ? full + " is larger than a zip entry may be"
                                             : "cannot read " + full;
      ok = false;
      break;
    }
    ok = zipOpenNewFileInZip4_64(zip, rel.generic_string().c_str(), &info, nullptr, 0, nullptr, 0,
                                 nullptr, Z_DEFLATED, Z_BEST_COMPRESSION, 0, -MAX_WBITS,
                                 DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 20, kUtf8Names,
                                 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
    if (!ok) {
      error = "cannot add " + full + " to " + zipPath;
      break;
    }
  }
  // The archive is closed on every path. A close failure becomes the error only when nothing
  // failed before, and any failure deletes the partial archive.
  if (zipClose(zip, nullptr) != ZIP_OK && ok) {
    error = "cannot write " + zipPath;
    ok = false;
  }
  if (!ok) {
    fs::remove(zipPath, ec);
  }
  return ok;
}

}  // namespace platform
