/*
 * Stores typed, numbered resources in a note section of an ELF executable and reads them back.
 * Reading opens the file, finds the section with FindElfSection, caps its size, strips the note
 * header and parses the bundle index into owned copies of each entry. Writing serializes the
 * entries, wraps them in a note and writes that to a temporary file; objcopy then builds a new
 * executable beside the target, which replaces the target by rename. The running program's own
 * bundle is read once and kept with its error.
 */
#include "platform/ResourceBundle.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ElfSection.h"
#include "platform/ExecutablePath.h"
#include "platform/FdIo.h"
#include "platform/ProcessEnd.h"

extern char** environ;

namespace platform {
namespace {

constexpr char kMagic[8] = {'V', 'X', 'R', 'S', 'R', 'C', '0', '2'};
constexpr std::size_t kHeadSize = sizeof kMagic + 4;
// The fixed part of each index entry besides the type bytes is a u16 type length, a u32 id, a u64
// offset and a u64 size, 22 bytes in all.
constexpr std::size_t kFixedEntrySize = 2 + 4 + 8 + 8;
// The note that carries the bundle: u32 name size, u32 descriptor size, u32 type, the name
// (padded to 4 bytes), the descriptor (padded to 4 bytes).
constexpr char kNoteOwner[8] = {'V', 'e', 'x', 'm', 'o', 'r', 'a', '\0'};
constexpr std::uint32_t kNoteType = 0x5652;  // "RV"
// The three u32 words plus the 8-byte owner, whose size is already a multiple of 4 and so needs no
// padding: 20 bytes before the bundle.
constexpr std::size_t kNoteHeadSize = 12 + sizeof kNoteOwner;

// Assembles the bytes starting from the last one: 0x34 0x12 with a width of 2 gives 0x1234.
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

// A read of zero bytes means end of file and fails, so a file shorter than asked never loops.
bool PreadAll(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n =
        ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens `path` (a regular file only: a FIFO or a device never blocks or streams here) and
// finds the resource section in it.
ElfFind OpenSection(const std::string& path, Fd& fd, FileExtent& extent, std::string& error) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; fstat then refuses
  // anything that is not a regular file.
  fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return ElfFind::kInvalid;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return ElfFind::kInvalid;
  }
  const int raw = fd.get();
  const ElfFind found = FindElfSection(
      [raw](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        return PreadAll(raw, offset, buffer);
      },
      static_cast<std::uint64_t>(st.st_size), kResourceSection, extent, error);
  // FindElfSection's message lacks the file name, so the name is prefixed here; an absent section
  // gets its own message but still returns kAbsent.
  if (found == ElfFind::kInvalid) {
    error = path + ": " + error;
  } else if (found == ElfFind::kAbsent) {
    error = path + ": carries no resources (no " + std::string(kResourceSection) + " section)";
  }
  return found;
}

// A command-line operand that can never be read as an option.
std::string Operand(const std::string& path) {
  return path.starts_with("-") ? "./" + path : path;
}

bool RunObjcopy(const std::vector<std::string>& args, std::string& error) {
  const char* tool = std::getenv("VEXMORA_OBJCOPY");
  // An unset variable and an empty one both fall back to objcopy found on PATH.
  const std::string program = (tool != nullptr && *tool != '\0') ? tool : "objcopy";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc); the child
  // gets this process's environment.
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    error = program + ": " + std::strerror(rc) + " (writing resources needs binutils' objcopy)";
    return false;
  }
  const ProcessEnd end = WaitForChild(pid);
  if (!end.known) {
    error = program + ": " + std::strerror(errno);
    return false;
  }
  // Any nonzero exit code fails, and so does an end by a signal, because code then stays -1.
  if (!end.Succeeded()) {
    error = program + " could not write the resource section";
    return false;
  }
  return true;
}

// A new empty file "<base>-XXXXXX" beside `base`; empty on failure.
std::string MakeTempBeside(const std::string& base) {
  std::string name = base + "-XXXXXX";
  // mkostemp replaces the six X's and creates the file exclusively; the descriptor is closed
  // because the file is later opened by name.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  ::close(fd);
  return name;
}

bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  // fwrite is skipped for an empty vector; fclose is checked too, because buffered bytes are only
  // flushed there.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return (std::fclose(f) == 0) && ok;
}

std::vector<std::uint8_t> WrapInNote(const std::vector<std::uint8_t>& bundle) {
  std::vector<std::uint8_t> note;
  PutLe(note, sizeof kNoteOwner, 4);
  PutLe(note, bundle.size(), 4);
  PutLe(note, kNoteType, 4);
  note.insert(note.end(), kNoteOwner, kNoteOwner + sizeof kNoteOwner);
  note.insert(note.end(), bundle.begin(), bundle.end());
  // Pads the note to a multiple of 4: a 10-byte bundle gives 20 + 10 = 30 bytes, which is rounded
  // up to 32 with zeros.
  note.resize((note.size() + 3) & ~std::size_t{3}, 0);
  return note;
}

// The bundle inside the section's note; false when the section holds no such note.
bool UnwrapNote(std::span<const std::uint8_t> section, std::span<const std::uint8_t>& bundle) {
  if (section.size() < kNoteHeadSize || GetLe(section.data(), 4) != sizeof kNoteOwner ||
      GetLe(section.data() + 8, 4) != kNoteType ||
      std::memcmp(section.data() + 12, kNoteOwner, sizeof kNoteOwner) != 0) {
    return false;
  }
  const std::uint64_t size = GetLe(section.data() + 4, 4);
  // The descriptor must fit in what follows the header; padding bytes after it are allowed and
  // ignored.
  if (size > section.size() - kNoteHeadSize) {
    return false;
  }
  bundle = section.subspan(kNoteHeadSize, static_cast<std::size_t>(size));
  return true;
}

}  // namespace

bool ResourceBundle::Parse(std::span<const std::uint8_t> bundle, ResourceBundle& out,
                           std::string& error) {
  // Cleared first so a failed parse leaves `out` empty; entries are added only after every check
  // has passed.
  out.m_entries.clear();
  if (bundle.size() < kHeadSize || std::memcmp(bundle.data(), kMagic, sizeof kMagic) != 0) {
    error = "damaged resource bundle (bad header)";
    return false;
  }
  const std::uint64_t count = GetLe(bundle.data() + sizeof kMagic, 4);
  // Each entry needs at least 22 index bytes, so count is bounded before reserve: a 100-byte
  // bundle allows (100 - 12) / 22 = 4 entries.
  if (count > (bundle.size() - kHeadSize) / kFixedEntrySize) {
    error = "damaged resource index (more entries than the bundle can hold)";
    return false;
  }
  struct Entry {
    std::string_view type;
    std::uint32_t id;
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::vector<Entry> index;
  index.reserve(count);
  std::size_t pos = kHeadSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    // pos never passes the bundle size, since each advance is checked first, so these subtractions
    // cannot wrap.
    if (bundle.size() - pos < 2) {
      error = "damaged resource index";
      return false;
    }
    const auto typeLen = static_cast<std::size_t>(GetLe(bundle.data() + pos, 2));
    pos += 2;
    if (bundle.size() - pos < typeLen + kFixedEntrySize - 2) {
      error = "damaged resource index";
      return false;
    }
    Entry e{};
    e.type = std::string_view(reinterpret_cast<const char*>(bundle.data() + pos), typeLen);
    pos += typeLen;
    e.id = static_cast<std::uint32_t>(GetLe(bundle.data() + pos, 4));
    e.offset = GetLe(bundle.data() + pos + 4, 8);
    e.size = GetLe(bundle.data() + pos + 12, 8);
    pos += 20;
    index.push_back(e);
  }
  const auto name = [](const Entry& e) { return std::string(e.type) + " " + std::to_string(e.id); };
  for (const auto& e : index) {
    // Data may not start inside the header or the index. The size test subtracts instead of
    // adding, so offset plus size cannot overflow: with 100 bytes, offset 90 and size 20 fail
    // because 20 > 10.
    if (e.offset < pos || e.offset > bundle.size() || e.size > bundle.size() - e.offset) {
      error = "resource " + name(e) + " lies outside the bundle";
      return false;
    }
  }
  std::vector<const Entry*> byOffset;
  byOffset.reserve(index.size());
  for (const auto& e : index) {
    byOffset.push_back(&e);
  }
  // Once the entries are sorted by offset, comparing neighbours finds any overlap: if each entry
  // ends by the next one's start, none can reach past it. Zero-size entries never count as
  // overlapping.
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
  for (std::size_t i = 1; i < byOffset.size(); ++i) {
    if (byOffset[i]->offset < byOffset[i - 1]->offset + byOffset[i - 1]->size) {
      error = "resources " + name(*byOffset[i - 1]) + " and " + name(*byOffset[i]) + " overlap";
      return false;
    }
  }
  // Every entry is now a distinct part of the bundle: together they are never larger.
  out.m_entries.reserve(index.size());
  for (const auto& e : index) {
    const auto* data = bundle.data() + e.offset;
    out.m_entries.push_back(Resource{std::string(e.type), e.id, {data, data + e.size}});
  }
  return true;
}

std::vector<std::uint8_t> ResourceBundle::Serialize() const {
  std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
  PutLe(out, m_entries.size(), 4);
  // Data starts after the header and the full index: types "ICON" and "RCDATA" give 12 + (22 + 4)
  // + (22 + 6) = 66.
  std::uint64_t offset = kHeadSize;
  for (const auto& res : m_entries) {
    offset += kFixedEntrySize + res.type.size();
  }
  for (const auto& res : m_entries) {
    PutLe(out, res.type.size(), 2);
    out.insert(out.end(), res.type.begin(), res.type.end());
    PutLe(out, res.id, 4);
    PutLe(out, offset, 8);
    PutLe(out, res.data.size(), 8);
    offset += res.data.size();
  }
  for (const auto& res : m_entries) {
    out.insert(out.end(), res.data.begin(), res.data.end());
  }
  return out;
}

bool ResourceBundle::ReadFile(const std::string& path, ResourceBundle& out, std::string& error) {
  return Read(path, out, error) == ReadResult::kRead;
}

ResourceBundle::ReadResult ResourceBundle::Read(const std::string& path, ResourceBundle& out,
                                                std::string& error) {
  // Cleared first so every failure path below returns with no entries.
  out.m_entries.clear();
  Fd fd;
  FileExtent extent;
  const ElfFind found = OpenSection(path, fd, extent, error);
  if (found != ElfFind::kFound) {
    return found == ElfFind::kAbsent ? ReadResult::kAbsent : ReadResult::kFailed;
  }
  // The extent lies inside the file, but a sparse file can be large without holding much.
  if (extent.size > kMaxBundleSize + kNoteHeadSize + 3) {
    error = path + ": resource section of " + std::to_string(extent.size) +
            " bytes is larger than the limit of " + std::to_string(kMaxBundleSize >> 20) + " MiB";
    return ReadResult::kFailed;
  }
  std::vector<std::uint8_t> section(extent.size);
  if (!PreadAll(fd.get(), extent.offset, section)) {
    error = path + ": cannot read the resource section";
    return ReadResult::kFailed;
  }
  std::span<const std::uint8_t> bundle;
  if (!UnwrapNote(section, bundle)) {
    error = path + ": damaged resource section (no resource note)";
    return ReadResult::kFailed;
  }
  if (!Parse(bundle, out, error)) {
    error = path + ": " + error;
    return ReadResult::kFailed;
  }
  return ReadResult::kRead;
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
  {
    Fd fd;
    FileExtent extent;
    if (OpenSection(exePath, fd, extent, error) == ElfFind::kInvalid) {
      return false;
    }
  }
  const std::vector<std::uint8_t> bundle = Serialize();
  if (bundle.size() > kMaxBundleSize) {
    error = outPath + ": the resources together are larger than the limit of " +
            std::to_string(kMaxBundleSize >> 20) + " MiB";
    return false;
  }
  struct stat st {};
  if (::stat(exePath.c_str(), &st) != 0) {
    error = exePath + ": " + std::strerror(errno);
    return false;
  }
  // Both temporary files sit beside outPath, so the final rename stays in one directory; the
  // second is made only when the first was.
  const std::string dataPath = MakeTempBeside(outPath + ".rc");
  const std::string tmpPath = dataPath.empty() ? std::string() : MakeTempBeside(outPath + ".out");
  const auto cleanUp = [&] {
    if (!dataPath.empty()) {
      std::remove(dataPath.c_str());
    }
    if (!tmpPath.empty()) {
      std::remove(tmpPath.c_str());
    }
  };
  if (tmpPath.empty() || !WriteWhole(dataPath, WrapInNote(bundle))) {
    error = outPath + ": cannot write beside it: " + std::strerror(errno);
    cleanUp();
    return false;
  }
  const std::string section(kResourceSection);
  // Removing the old section before adding the new file replaces it; the 4-byte alignment matches
  // the note's padding. Operand keeps paths starting with '-' from being read as options.
  if (!RunObjcopy({"--remove-section=" + section, "--add-section", section + "=" + dataPath,
                   "--set-section-alignment", section + "=4", Operand(exePath), Operand(tmpPath)},
                  error)) {
    error = exePath + ": " + error;
    cleanUp();
    return false;
  }
  ::chmod(tmpPath.c_str(), st.st_mode & 07777);
  // rename replaces outPath in one step, so the target is either the old file or the new one.
  if (std::rename(tmpPath.c_str(), outPath.c_str()) != 0) {
    error = outPath + ": " + std::strerror(errno);
    cleanUp();
    return false;
  }
  // tmpPath has become outPath, so cleanUp must not run; only the note data file remains to
  // remove.
  std::remove(dataPath.c_str());
  return true;
}

namespace {

struct OwnBundle {
  ResourceBundle bundle;
  std::string error;
};

const OwnBundle& Own() {
  // A function-local static is built once, on the first call, and the same result is kept for the
  // rest of the process.
  static const OwnBundle own = [] {
    OwnBundle o;
    const std::string path = ExecutablePath();
    if (path.empty()) {
      o.error = "cannot find the running executable";
    } else if (!ResourceBundle::ReadFile(path, o.bundle, o.error)) {
      o.bundle = ResourceBundle();
    }
    return o;
  }();
  return own;
}

}  // namespace

const ResourceBundle& OwnResources() {
  return Own().bundle;
}

const std::string& OwnResourcesError() {
  return Own().error;
}

std::vector<std::uint8_t> LoadOwnResource(std::string_view type, std::uint32_t id) {
  const auto* data = OwnResources().Find(type, id);
  // Returns a copy, so the caller owns it; an absent resource and an empty one both give an empty
  // vector.
  return data ? *data : std::vector<std::uint8_t>{};
}

}  // namespace platform
