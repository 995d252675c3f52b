/*
 * Installs a payload that is appended to the installer's own file, and removes it again.
 * InstallPayload builds an Installer whose Run reads the trailer, checks the payload digest and
 * parses the manifest. It then prepares a private stage folder beside the product folder, streams
 * every file into it with exclusive creation, and adds the uninstaller, launcher and install
 * record. Commit moves the user's files over from any earlier installation and renames the stage
 * into place. The destructor removes whatever is still named by m_stage and m_launcherTemp.
 * Uninstall reads the record and deletes only plain files and empty folders it lists, reporting
 * what it keeps. All paths below the roots are handled through directory descriptors, and links
 * are never followed.
 */
#include "tools/pack-installer/Installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/FdIo.h"
#include "platform/SafeFiles.h"
#include "tools/pack-installer/DesktopEntry.h"
#include "tools/pack/PayloadManifest.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

// This must run before any other call that could change errno.
std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

using platform::Fd;

// Creates `rel` below `dirFd` exclusively (never through a link) and fills it with `size`
// bytes from `next`, then sets `mode` exactly.
bool WriteNewFile(int dirFd, const std::string& rel, std::uint64_t size, mode_t mode,
                  const std::function<bool(std::span<std::uint8_t>, std::string&)>& next,
                  const std::function<void(std::uint64_t)>& written, std::string& error) {
  // O_EXCL with O_NOFOLLOW makes any existing name fail, a link included, instead of being written
  // through. The file stays 0600 until its content is complete.
  Fd fd(::openat(dirFd, rel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    error = Errno("cannot create " + rel);
    return false;
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  while (size > 0) {
    // Data is written in 64 KiB chunks: for example, a 100000-byte file goes out as 65536 bytes
    // and then 34464 bytes.
    const std::size_t n = size < buffer.size() ? static_cast<std::size_t>(size) : buffer.size();
    // `next` fills the buffer and sets `error` itself when it fails.
    if (!next({buffer.data(), n}, error)) {
      return false;
    }
    if (!platform::WriteAll(fd.get(), {reinterpret_cast<const char*>(buffer.data()), n})) {
      error = Errno("cannot write " + rel);
      return false;
    }
    size -= n;
    // `written` receives each chunk's size, which drives the progress callback.
    written(n);
  }
  if (::fchmod(fd.get(), mode) != 0) {
    error = Errno("cannot set the mode of " + rel);
    return false;
  }
  return true;
}

// Opens the folder that holds `rel` below `rootFd`, never following a link on the way.
int OpenParent(int rootFd, const std::string& rel, std::string& leaf) {
  // The loop works on a duplicate so that `rootFd` stays open, and each step closes the previous
  // descriptor. For example, "a/b/c" opens a, then b, and sets leaf to "c". A part that cannot be
  // opened, a link included, makes fd negative and ends the loop with -1.
  int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  std::size_t start = 0;
  while (fd >= 0) {
    const std::size_t slash = rel.find('/', start);
    if (slash == std::string::npos) {
      leaf = rel.substr(start);
      return fd;
    }
    const std::string part = rel.substr(start, slash - start);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
    start = slash + 1;
  }
  return -1;
}

// Removes the regular file (or, with `folder`, the empty folder) `rel` below `rootFd`.
// Anything else there (a link, another kind of file) is left alone. False when it remains.
bool RemoveEntry(int rootFd, const std::string& rel, bool folder) {
  std::string leaf;
  Fd parent(OpenParent(rootFd, rel, leaf));
  struct stat st {};
  if (parent.get() < 0 || ::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing parent or a missing entry counts as already removed, so removing the same entry
    // twice still returns true.
    return errno == ENOENT;
  }
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    return false;
  }
  // With AT_REMOVEDIR, a folder that is not empty is not removed, and false is returned.
  return ::unlinkat(parent.get(), leaf.c_str(), folder ? AT_REMOVEDIR : 0) == 0;
}

// The names in the folder `dirFd`, without "." and "..".
std::vector<std::string> ListFolder(int dirFd) {
  std::vector<std::string> names;
  // Reopening "." gives fdopendir a descriptor of its own, so closedir closes that one and leaves
  // `dirFd` open.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) {
      ::close(fd);
    }
    return names;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(dir);
  return names;
}

// Carries state through Run's steps. Each step relies on descriptors and names that the earlier
// steps set, and nothing on disk changes until the digest has matched.
class Installer {
 public:
  Installer(int fd, const InstallTarget& target) : m_fd(fd), m_target(target) {}
  // Success paths clear m_stage and m_launcherTemp when their files must stay; anything still
  // named here is a leftover and is deleted.
  ~Installer() {
    std::error_code ec;
    if (!m_stage.empty()) {
      fs::remove_all(m_stage, ec);
    }
    if (!m_launcherTemp.empty()) {
      fs::remove(m_launcherTemp, ec);
    }
  }

  bool Run(std::string& error) {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
      error = Errno("cannot read this installer");
      return false;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t tail[kTrailerSize];
    if (fileSize < kTrailerSize ||
        ::pread(m_fd, tail, kTrailerSize, static_cast<off_t>(fileSize - kTrailerSize)) !=
            static_cast<ssize_t>(kTrailerSize)) {
      error = "this installer carries no payload";
      return false;
    }
    // The trailer is the file's last kTrailerSize bytes; it gives the payload's offset, size and
    // digest used by every later read.
    if (!DecodeTrailer(tail, fileSize, m_trailer, error)) {
      return false;
    }
    Digest digest{};
    // The whole payload is verified before anything is created on disk.
    if (!DigestRange(m_fd, m_trailer.offset, m_trailer.size, digest, error)) {
      return false;
    }
    if (digest != m_trailer.digest) {
      error = "the payload is damaged (its digest does not match); nothing was installed";
      return false;
    }
    // Progress runs from 5 after verification, through 5 to 90 while unpacking, to 100 after
    // Commit.
    Progress(5);
    PayloadReader reader(m_fd, m_trailer.offset, m_trailer.size);
    std::string text;
    if (!reader.ReadManifest(text, error) || !ParseManifest(text, m_manifest, error)) {
      return false;
    }
    // PrepareTarget opens the descriptors the later steps use. && stops at the first failure, and
    // the destructor then removes the stage.
    return PrepareTarget(error) && Unpack(reader, error) && AddOwnFiles(error) && Commit(error);
  }

 private:
  void Progress(int percent) {
    if (m_target.progress) {
      m_target.progress(percent);
    }
  }

  bool PrepareTarget(std::string& error) {
    const std::string& path = m_target.installPath;
    if (path.empty() || path[0] != '/') {
      error = "the install path must be absolute: " + path;
      return false;
    }
    const platform::PathTrust trust = platform::PrepareFolder(path, 0755);
    if (trust != platform::PathTrust::kTrusted) {
      error = "cannot use the install path " + path + ": " + platform::PathTrustText(trust);
      return false;
    }
    // The parent stays open, so the final renameat2 acts in the folder that PrepareFolder checked,
    // even if its path is changed afterwards.
    m_parentFd = std::make_unique<Fd>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    m_parent = m_parentFd->get();
    if (m_parent < 0) {
      error = Errno("cannot open " + path);
      return false;
    }
    m_product = (fs::path(path) / m_manifest.folder).string();
    struct stat st {};
    // The entry is examined without following links, so a link named like the product folder is
    // refused rather than used.
    if (::fstatat(m_parent, m_manifest.folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        error = m_product + " exists and is not a folder (a link or a file)";
        return false;
      }
      m_oldFd = std::make_unique<Fd>(::openat(m_parent, m_manifest.folder.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (m_oldFd->get() < 0 || !ReadOldRecord(error)) {
        // ReadOldRecord sets `error` only for a damaged record; an empty `error` here means the
        // open itself failed.
        if (error.empty()) {
          error = Errno("cannot open " + m_product);
        }
        return false;
      }
      m_replace = true;
    }
    // The stage sits in the same folder as the product, so the final rename never crosses
    // filesystems; mkdtemp creates it with mode 0700.
    std::string pattern = path + "/." + m_manifest.folder + ".partial-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = Errno("cannot create a folder in " + path);
      return false;
    }
    m_stage = pattern;
    m_stageName = fs::path(m_stage).filename().string();
    m_stageFd = std::make_unique<Fd>(
        ::open(m_stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (m_stageFd->get() < 0) {
      error = Errno("cannot open " + m_stage);
      return false;
    }
    return true;
  }

  bool Unpack(PayloadReader& reader, std::string& error) {
    const int stage = m_stageFd->get();
    const auto next = [&](std::span<std::uint8_t> data, std::string& e) {
      return reader.ReadExactly(data, e);
    };
    // The total counts the icon plus every entry's size, which is the number of bytes read from
    // the payload.
    std::uint64_t total = m_manifest.iconSize, done = 0;
    for (const PayloadEntry& e : m_manifest.entries) {
      total += e.size;
    }
    const auto written = [&](std::uint64_t n) {
      done += n;
      // For example, with total 1000 and done 500 this reports 5 + 500*85/1000 = 47. A total of 0
      // divides by 1 instead.
      Progress(5 + static_cast<int>(done * 85 / (total == 0 ? 1 : total)));
    };
    // The record folder starts at 0700 and is opened to 0755 in AddOwnFiles once the record is
    // inside it.
    if (::mkdirat(stage, std::string(kRecordFolder).c_str(), 0700) != 0) {
      error = Errno("cannot create " + std::string(kRecordFolder));
      return false;
    }
    // The reads are sequential, so the payload stream must hold the icon's bytes first and then
    // the entries' bytes in manifest order.
    if (m_manifest.iconSize > 0 && !WriteNewFile(stage, std::string(kIconName), m_manifest.iconSize,
                                                 0644, next, written, error)) {
      return false;
    }
    for (const PayloadEntry& e : m_manifest.entries) {
      if (e.folder) {
        // Folders start as 0700 and get their payload mode only after everything has been written.
        if (::mkdirat(stage, e.path.c_str(), 0700) != 0) {
          error = Errno("cannot create " + e.path);
          return false;
        }
      } else if (!WriteNewFile(stage, e.path, e.size, e.mode, next, written, error)) {
        return false;
      }
    }
    // Bytes left after the last listed entry make the whole installation fail.
    if (!reader.AtEnd(error)) {
      if (error.empty()) {
        error = "the payload holds more than its manifest lists";
      }
      return false;
    }
    // Folder modes last (deepest first), so a read-only folder was still filled.
    for (auto it = m_manifest.entries.rbegin(); it != m_manifest.entries.rend(); ++it) {
      if (it->folder && ::fchmodat(stage, it->path.c_str(), it->mode, 0) != 0) {
        error = Errno("cannot set the mode of " + it->path);
        return false;
      }
    }
    return true;
  }

  bool AddOwnFiles(std::string& error) {
    const int stage = m_stageFd->get();
    // The uninstaller: this program without its payload.
    std::uint64_t offset = 0;
    // The lambda copies the installer file from offset 0 up to the payload's offset, which is
    // everything before the payload.
    const auto copy = [&](std::span<std::uint8_t> data, std::string& e) {
      const ssize_t n = ::pread(m_fd, data.data(), data.size(), static_cast<off_t>(offset));
      if (n != static_cast<ssize_t>(data.size())) {
        e = "cannot read this installer";
        return false;
      }
      offset += data.size();
      return true;
    };
    if (!WriteNewFile(
            stage, std::string(kUninstallerName), m_trailer.offset, 0755, copy,
            [](std::uint64_t) {}, error)) {
      return false;
    }
    // WriteLauncher sets m_manifest.launcher, so it must run before the record is serialized;
    // Uninstall finds the launcher through that field.
    if (!m_target.applicationsDir.empty() && !WriteLauncher(error)) {
      return false;
    }
    const std::string record = SerializeManifest(m_manifest);
    std::size_t at = 0;
    const auto recordBytes = [&](std::span<std::uint8_t> data, std::string&) {
      std::memcpy(data.data(), record.data() + at, data.size());
      at += data.size();
      return true;
    };
    if (!WriteNewFile(
            stage, std::string(kRecordName), record.size(), 0644, recordBytes, [](std::uint64_t) {},
            error)) {
      return false;
    }
    // The stage and the record folder are opened up to 0755 only after all of their contents
    // exist.
    if (::fchmodat(stage, std::string(kRecordFolder).c_str(), 0755, 0) != 0 ||
        ::fchmod(stage, 0755) != 0) {
      error = Errno("cannot set the mode of " + m_stage);
      return false;
    }
    return true;
  }

  bool WriteLauncher(std::string& error) {
    const std::string& dir = m_target.applicationsDir;
    const platform::PathTrust trust = platform::PrepareFolder(dir, 0755);
    if (trust != platform::PathTrust::kTrusted) {
      error = "cannot use the applications folder " + dir + ": " + platform::PathTrustText(trust);
      return false;
    }
    DesktopEntry entry;
    entry.name = m_manifest.name;
    entry.folder = m_product;
    // These paths name the final product folder, not the stage, because the entry is used only
    // after Commit.
    entry.program = m_product + "/" + m_manifest.executable;
    if (m_manifest.iconSize > 0) {
      entry.icon = m_product + "/" + std::string(kIconName);
    }
    const std::string text = DesktopEntryText(entry);
    m_launcher = dir + "/" + LauncherFileName(m_manifest.folder);
    // The temporary file is made in the same folder, so Commit's rename replaces the launcher in
    // one step. mkstemp creates it 0600, and it is changed to 0644 below.
    std::string temp = dir + "/.vexmora-launcher-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      error = Errno("cannot write a launcher entry in " + dir);
      return false;
    }
    m_launcherTemp = temp;
    const bool ok = platform::WriteAll(fd, text) && ::fchmod(fd, 0644) == 0;
    // A failing close is reported as well, because a write error can surface there.
    if (::close(fd) != 0 || !ok) {
      error = Errno("cannot write " + temp);
      return false;
    }
    m_manifest.launcher = m_launcher;
    return true;
  }

  // The earlier installation's record: what it installed may be replaced; everything
  // else in the folder is kept.
  bool ReadOldRecord(std::string& error) {
    // O_NONBLOCK keeps a FIFO placed at the record's name from blocking the open.
    Fd fd(::openat(m_oldFd->get(), std::string(kRecordName).c_str(),
                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
      return true;  // not made by an installation of ours: all of it is kept
    }
    // At most kMaxManifestSize + 1 bytes are read, and only the `got` bytes actually read are
    // parsed.
    std::string text(kMaxManifestSize + 1, '\0');
    std::size_t got = 0;
    PayloadManifest old;
    if (!platform::ReadUpTo(fd.get(), text.data(), text.size(), got) ||
        !ParseManifest(std::string_view(text).substr(0, got), old, error)) {
      error = "the install record in " + m_product + " is damaged: " + error;
      return false;
    }
    for (const PayloadEntry& e : old.entries) {
      // Paths are relative to the product folder, as CarryOver builds them.
      m_oldInstalled.insert(e.path);
    }
    return true;
  }

  // Moves what the earlier folder holds besides its installation (files the user or the
  // setup put there) into the new folder, at the same places. A name the new installation
  // uses itself is refused unless the earlier installation made it.
  bool CarryOver(int oldDir, int stageDir, const std::string& prefix, std::string& error) {
    for (const std::string& name : ListFolder(oldDir)) {
      const std::string rel = prefix.empty() ? name : prefix + "/" + name;
      // At the top level, the old record folder and the old uninstaller are never carried; the
      // stage already has new ones.
      if (prefix.empty() && (name == kRecordFolder || name == kUninstallerName)) {
        continue;
      }
      struct stat old {
      }, fresh{};
      if (::fstatat(oldDir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      const bool inStage = ::fstatat(stageDir, name.c_str(), &fresh, AT_SYMLINK_NOFOLLOW) == 0;
      const bool installed = m_oldInstalled.count(rel) > 0;
      // The code recurses into an old folder when the earlier installation made it, or when the
      // new installation also has a folder there, so files the user added deep inside are found.
      if (S_ISDIR(old.st_mode) && (installed || (inStage && S_ISDIR(fresh.st_mode)))) {
        // A folder that is missing from the stage is created with the old folder's permission bits
        // so that kept children have a place.
        if (!inStage && ::mkdirat(stageDir, name.c_str(), old.st_mode & 0777) != 0) {
          error = Errno("cannot create " + rel);
          return false;
        }
        Fd from(::openat(oldDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Fd to(::openat(stageDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (from.get() < 0 || to.get() < 0 || !CarryOver(from.get(), to.get(), rel, error)) {
          if (error.empty()) {
            error = Errno("cannot open " + rel);
          }
          return false;
        }
        // The folder is removed only if nothing was moved into it; otherwise the removal fails and
        // the folder stays.
        if (!inStage) {
          ::unlinkat(stageDir, name.c_str(), AT_REMOVEDIR);  // only when nothing was kept
        }
      } else if (installed) {
        continue;  // the earlier installation's file: replaced or dropped
      } else if (inStage) {
        error = m_product + "/" + rel +
                " was not made by this product's installer and would be replaced";
        return false;
      } else {
        // renameat moves the entry itself, so links and special files are kept as they are.
        if (::renameat(oldDir, name.c_str(), stageDir, name.c_str()) != 0) {
          error = Errno("cannot keep " + rel);
          return false;
        }
        // Each carried path is recorded so that UndoCarryOver can move it back.
        m_carried.push_back(rel);
      }
    }
    return true;
  }

  // Puts back what CarryOver moved, when the new folder does not take the old one's place.
  void UndoCarryOver() {
    // Every path is relative to both roots, and the old folders still exist, so each entry returns
    // to its former place.
    for (auto it = m_carried.rbegin(); it != m_carried.rend(); ++it) {
      ::renameat(m_stageFd->get(), it->c_str(), m_oldFd->get(), it->c_str());
    }
    m_carried.clear();
  }

  bool Commit(std::string& error) {
    if (m_replace && !CarryOver(m_oldFd->get(), m_stageFd->get(), "", error)) {
      UndoCarryOver();
      return false;
    }
    // RENAME_EXCHANGE swaps the two folders in one step, so the product name always names a
    // complete folder. RENAME_NOREPLACE fails if something appeared at that name after
    // PrepareTarget.
    const unsigned flags = m_replace ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(m_parent, m_stageName.c_str(), m_parent, m_manifest.folder.c_str(), flags) !=
        0) {
      error = Errno("cannot move the product into " + m_product);
      UndoCarryOver();
      return false;
    }
    // After an exchange the stage name holds the earlier installation, removed below.
    if (!m_replace) {
      // The stage name no longer exists, and clearing it keeps the destructor away from the
      // installed product.
      m_stage.clear();
    }
    if (!m_launcherTemp.empty()) {
      // The launcher is renamed last. If this rename fails, the product folder is already in place
      // and only the error is returned.
      if (::rename(m_launcherTemp.c_str(), m_launcher.c_str()) != 0) {
        error = Errno("cannot write the launcher entry " + m_launcher);
        return false;
      }
      m_launcherTemp.clear();
    }
    Progress(100);
    return true;
  }

  int m_fd;
  // This is a reference, so the InstallTarget must outlive the Installer, as it does in
  // InstallPayload.
  const InstallTarget& m_target;
  PayloadTrailer m_trailer;
  PayloadManifest m_manifest;
  // A raw copy of m_parentFd's descriptor, valid only while m_parentFd lives.
  int m_parent = -1;
  std::unique_ptr<Fd> m_parentFd, m_stageFd, m_oldFd;
  std::set<std::string> m_oldInstalled;
  std::vector<std::string> m_carried;
  std::string m_product, m_stage, m_stageName, m_launcher, m_launcherTemp;
  bool m_replace = false;
};

}  // namespace

std::string DefaultApplicationsDir() {
  // Only absolute values from the environment are used. An empty result means no launcher is
  // written.
  const char* configured = std::getenv("VEXMORA_APPLICATIONS_DIR");
  if (configured != nullptr && *configured == '/') {
    return configured;
  }
  if (::geteuid() == 0) {
    return "/usr/local/share/applications";
  }
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') {
    return std::string(data) + "/applications";
  }
  const char* home = std::getenv("HOME");
  return home != nullptr && *home == '/' ? std::string(home) + "/.local/share/applications" : "";
}

bool InstallPayload(int fd, const InstallTarget& target, std::string& error) {
  // The Installer lives only for this call, so its destructor's cleanup runs whether Run succeeds
  // or fails.
  Installer installer(fd, target);
  return installer.Run(error);
}

bool Uninstall(const std::string& folder, std::string& report, std::string& error) {
  std::string text;
  const std::string recordPath = folder + "/" + std::string(kRecordName);
  // The record is read with a size limit, and a record that cannot be read stops the uninstall
  // before anything is removed.
  if (platform::ReadRegularFile(recordPath, kMaxManifestSize, text) != platform::ReadLimited::kOk) {
    error = "cannot read the install record " + recordPath;
    return false;
  }
  PayloadManifest record;
  if (!ParseManifest(text, record, error)) {
    error = recordPath + ": " + error;
    return false;
  }
  // O_NOFOLLOW makes a product folder that is itself a link fail to open.
  Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) {
    error = Errno("cannot open " + folder);
    return false;
  }
  // Entries are removed in reverse manifest order, so files go before the folders that hold them.
  for (auto it = record.entries.rbegin(); it != record.entries.rend(); ++it) {
    if (!RemoveEntry(root.get(), it->path, it->folder)) {
      report += "kept " + folder + "/" + it->path +
                (it->folder ? ": it holds other files\n" : ": it was changed\n");
    }
  }
  if (!record.launcher.empty()) {
    struct stat st {};
    // Only a regular file at the recorded launcher path is unlinked; a link or any other kind of
    // file there stays.
    if (::lstat(record.launcher.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(record.launcher.c_str());
    }
  }
  // The installer's own files go last, with the record folder after the record that sits inside
  // it.
  RemoveEntry(root.get(), std::string(kIconName), false);
  RemoveEntry(root.get(), std::string(kRecordName), false);
  RemoveEntry(root.get(), std::string(kRecordFolder), true);
  RemoveEntry(root.get(), std::string(kUninstallerName), false);
  // rmdir succeeds only on an empty folder.
  if (::rmdir(folder.c_str()) != 0) {
    report += "kept " + folder + ": it holds files the installation did not make\n";
  }
  // Kept entries do not make this fail; they appear only in `report`.
  return true;
}

}  // namespace pack
