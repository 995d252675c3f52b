/*
 * Checks and prepares folders and files so that no account other than root or the effective user
 * can change them, then creates, writes and reads files through descriptors checked after opening.
 * Folder checks go through CheckFolder: each symbolic link on the way must be ours and lie in a
 * trusted folder, then the path is resolved with realpath and CheckCanonicalChain checks every
 * folder from "/" down. PrepareFolder finds the first missing part, checks the folder above it,
 * creates the rest and checks the whole path again. OpenFileForWriting checks the opened
 * descriptor with fstat, so the object checked is the one written; WriteWholeFile builds on it,
 * and ReadRegularFile also checks its descriptor.
 */
#include "platform/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/FdIo.h"

namespace platform {
namespace {

// Releases the buffer that realpath allocates with malloc when it is given nullptr.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// Root or the effective user is an acceptable owner; any other uid counts as foreign.
bool IsOurs(uid_t owner) {
  return owner == 0 || owner == ::geteuid();
}

// Write access for "others" always counts; group write counts only when the group is neither
// root's nor the effective group. Example: mode 0775 with gid 0 passes, while 0775 with gid 100
// and effective gid 1000 does not.
bool WritableByOthers(const struct stat& info) {
  if (info.st_mode & S_IWOTH) {
    return true;
  }
  return (info.st_mode & S_IWGRP) && info.st_gid != 0 && info.st_gid != ::getegid();
}

// ENOENT, and ENOTDIR (a part of the path is a file), mean kMissing; any other error, such as
// EACCES or ELOOP, means kFailed.
PathTrust FromErrno(int error) {
  return error == ENOENT || error == ENOTDIR ? PathTrust::kMissing : PathTrust::kFailed;
}

// "/a/b/c" -> {"/a", "/a/b", "/a/b/c"}; empty parts and a trailing "/" are dropped.
std::vector<std::string> Prefixes(const std::string& path) {
  std::vector<std::string> out;
  std::string current;
  std::size_t start = 0;
  // Slashes are skipped without emitting a part. Trace of "//a//b/": it yields "/a", then "/a/b",
  // then stops when start reaches the size. "/" alone yields nothing.
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    if (end > start) {
      current += "/";
      current.append(path, start, end - start);
      out.push_back(current);
    }
    start = end + 1;
  }
  return out;
}

// realpath removes every link, "." and ".."; on failure `trust` comes from errno and `out` is left
// unchanged.
bool Canonical(const std::string& path, std::string& out, PathTrust& trust) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) {
    trust = FromErrno(errno);
    return false;
  }
  out = resolved.get();
  return true;
}

// Every folder of the link-free path `canonical`, from "/" down to it. A sticky folder may
// be writable by all, except the last one when `stickyLastOk` is false.
PathTrust CheckCanonicalChain(const std::string& canonical, bool stickyLastOk) {
  std::vector<std::string> chain = Prefixes(canonical);
  // Prefixes never yields "/", so the root is checked first. For a canonical "/", the chain is
  // just {"/"}.
  chain.insert(chain.begin(), "/");
  for (std::size_t i = 0; i < chain.size(); ++i) {
    struct stat info {};
    // The canonical path should hold no links, so a link seen here fails S_ISDIR and gives
    // kNotFolder.
    if (::lstat(chain[i].c_str(), &info) != 0) {
      return FromErrno(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
      return PathTrust::kNotFolder;
    }
    if (!IsOurs(info.st_uid)) {
      return PathTrust::kForeignOwner;
    }
    const bool last = i + 1 == chain.size();
    // A sticky folder is excused in the middle of the chain, and as the last folder only when
    // stickyLastOk is set. Example: /tmp at mode 1777 passes above a folder, but as the folder
    // itself with stickyLastOk false it gives kWritableByOthers.
    if (WritableByOthers(info) && !((info.st_mode & S_ISVTX) && (!last || stickyLastOk))) {
      return PathTrust::kWritableByOthers;
    }
  }
  return PathTrust::kTrusted;
}

// The symbolic links on the way to `path` (its own last part excluded) must be ours and
// lie in trusted folders; then the real folder and everything above it must be trusted.
// `asParent`: `path` is only the folder to make others in, so it may be a link of ours or
// a sticky folder.
PathTrust CheckFolder(const std::string& path, bool asParent) {
  // Relative paths are refused instead of being resolved against the working directory.
  if (path.empty() || path.front() != '/') {
    return PathTrust::kMissing;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return FromErrno(errno);
  }
  // As a parent, the folder may itself be a link; its target is still checked through Canonical
  // below.
  if (S_ISLNK(info.st_mode) && !asParent) {
    return PathTrust::kLink;
  }
  // Every prefix, including `path` itself, is lstat'ed, but only links are examined here.
  const std::vector<std::string> prefixes = Prefixes(path);
  for (const std::string& prefix : prefixes) {
    struct stat part {};
    if (::lstat(prefix.c_str(), &part) != 0) {
      return FromErrno(errno);
    }
    if (!S_ISLNK(part.st_mode)) {
      continue;
    }
    if (!IsOurs(part.st_uid)) {
      return PathTrust::kForeignOwner;
    }
    std::string parent;
    PathTrust trust = PathTrust::kTrusted;
    // The text up to and including the last slash names the folder holding the link: "/a/b" gives
    // "/a/", and "/a" gives "/".
    if (!Canonical(prefix.substr(0, prefix.rfind('/') + 1), parent, trust)) {
      return trust;
    }
    // The sticky exception also holds for the last folder here, since others cannot rename or
    // remove our link in a sticky folder.
    trust = CheckCanonicalChain(parent, true);
    if (trust != PathTrust::kTrusted) {
      return trust;
    }
  }
  std::string canonical;
  PathTrust trust = PathTrust::kTrusted;
  if (!Canonical(path, canonical, trust)) {
    return trust;
  }
  // `asParent` becomes stickyLastOk, so /tmp itself is accepted as a folder to create files in.
  return CheckCanonicalChain(canonical, asParent);
}

// Trailing slashes are dropped, then the path is cut at the last slash: "/a/b/" gives "/a", "/a"
// gives "/", and a name without any slash gives "/".
std::string ParentOf(const std::string& path) {
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') {
    parent.pop_back();
  }
  const auto slash = parent.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : parent.substr(0, slash);
}

}  // namespace

// The return after the switch covers values outside the listed enumerators.
const char* PathTrustText(PathTrust trust) {
  switch (trust) {
    case PathTrust::kTrusted:
      return "is safe to use";
    case PathTrust::kMissing:
      return "does not exist";
    case PathTrust::kLink:
      return "is a symbolic link";
    case PathTrust::kNotFolder:
      return "is not of the expected kind";
    case PathTrust::kForeignOwner:
      return "belongs to another user";
    case PathTrust::kWritableByOthers:
      return "may be written by another user";
    case PathTrust::kHardLinked:
      return "has another name (a hard link)";
    case PathTrust::kFailed:
      return "cannot be checked";
  }
  return "cannot be checked";
}

PathTrust CheckTrustedFolder(const std::string& path) {
  return CheckFolder(path, false);
}

// The file is lstat'ed, so a link is refused rather than followed; a non-regular file reuses
// kNotFolder. The folder holding it is checked without the parent exception, so it must not be a
// link.
PathTrust CheckTrustedFile(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return FromErrno(errno);
  }
  if (S_ISLNK(info.st_mode)) {
    return PathTrust::kLink;
  }
  if (!S_ISREG(info.st_mode)) {
    return PathTrust::kNotFolder;
  }
  if (!IsOurs(info.st_uid)) {
    return PathTrust::kForeignOwner;
  }
  if (WritableByOthers(info)) {
    return PathTrust::kWritableByOthers;
  }
  return CheckFolder(ParentOf(path), false);
}

PathTrust PrepareFolder(const std::string& path, mode_t mode) {
  if (path.empty() || path.front() != '/') {
    return PathTrust::kMissing;
  }
  const std::vector<std::string> prefixes = Prefixes(path);
  // The scan stops at the first ENOENT; any other lstat error aborts. A part that is a file makes
  // the next lstat fail with ENOTDIR, which gives kMissing.
  std::size_t missing = 0;  // index of the first part that does not exist
  while (missing < prefixes.size()) {
    struct stat info {};
    if (::lstat(prefixes[missing].c_str(), &info) != 0) {
      if (errno != ENOENT) {
        return FromErrno(errno);
      }
      break;
    }
    ++missing;
  }
  // With nothing to create, this is a plain check.
  if (missing == prefixes.size()) {
    return CheckTrustedFolder(path);
  }
  // Nothing is created below a folder that someone else could change under us.
  const PathTrust above = CheckFolder(missing == 0 ? "/" : prefixes[missing - 1], true);
  // Nothing is created when the lowest existing folder fails the check.
  if (above != PathTrust::kTrusted) {
    return above;
  }
  for (std::size_t i = missing; i < prefixes.size(); ++i) {
    // EEXIST is tolerated because another process may create the folder meanwhile; the open, fstat
    // and final check below cover that case. mkdir's mode is reduced by the umask.
    if (::mkdir(prefixes[i].c_str(), mode) != 0 && errno != EEXIST) {
      return FromErrno(errno);
    }
    // O_NOFOLLOW with O_DIRECTORY makes a link or file swapped in fail with ELOOP or ENOTDIR,
    // which is reported as kLink.
    const int fd = ::open(prefixes[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return errno == ELOOP || errno == ENOTDIR ? PathTrust::kLink : FromErrno(errno);
    }
    struct stat info {};
    // A failed fstat leaves `ours` false, so the mode stays unchanged. Example: mode 0755 under
    // umask 077 is created as 0700, and fchmod then sets 0755.
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
    // Only a folder made here gets the mode; one that appeared meanwhile is checked below.
    if (ours && (info.st_mode & 07777) != mode) {
      ::fchmod(fd, mode);
    }
    ::close(fd);
  }
  // The final full check also catches a folder that someone else created, and a mode that fchmod
  // did not apply.
  return CheckTrustedFolder(path);
}

int OpenFileForWriting(const std::string& path, mode_t mode, bool append, PathTrust& trust) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no reader (ENXIO, mapped below), and
  // O_NOCTTY keeps a terminal from becoming the controlling terminal.
  const int flags =
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (append ? O_APPEND : 0);
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) {
    trust = errno == ELOOP   ? PathTrust::kLink
            : errno == ENXIO ? PathTrust::kNotFolder
                             : FromErrno(errno);
    return -1;
  }
  struct stat info {};
  // Every check runs on the descriptor, so it applies to the very object that was opened, whatever
  // the path names by now.
  if (::fstat(fd, &info) != 0) {
    trust = PathTrust::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    trust = PathTrust::kNotFolder;
  } else if (info.st_uid != ::geteuid()) {
    trust = PathTrust::kForeignOwner;
  } else if (info.st_nlink > 1) {
    // Truncation and chmod come only after the owner and link-count checks, so a file that fails
    // them is left unchanged.
    trust = PathTrust::kHardLinked;
  } else if ((!append && ::ftruncate(fd, 0) != 0) ||
             ((info.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)) {
    trust = PathTrust::kFailed;
  } else {
    ::fcntl(fd, F_SETFL, append ? O_APPEND : 0);  // blocking writes from here on
    trust = PathTrust::kTrusted;
    return fd;
  }
  ::close(fd);
  return -1;
}

// The close result is counted too. On any failure after opening, the file has already been
// truncated.
PathTrust WriteWholeFile(const std::string& path, std::string_view data, mode_t mode) {
  PathTrust trust = PathTrust::kTrusted;
  const int fd = OpenFileForWriting(path, mode, false, trust);
  if (fd < 0) {
    return trust;
  }
  const bool written = WriteAll(fd, data);
  return ::close(fd) == 0 && written ? PathTrust::kTrusted : PathTrust::kFailed;
}

// `out` is cleared on entry and again on every result other than kOk, so callers see either the
// whole file or nothing.
ReadLimited ReadRegularFile(const std::string& path, std::size_t limit, std::string& out,
                            LastPart last) {
  out.clear();
  // O_NONBLOCK makes opening a FIFO return at once; the fstat check then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                          (last == LastPart::kNoFollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    return ReadLimited::kCannotOpen;
  }
  struct stat info {};
  ReadLimited result = ReadLimited::kOk;
  if (::fstat(fd, &info) != 0) {
    result = ReadLimited::kReadFailed;
  } else if (!S_ISREG(info.st_mode)) {
    result = ReadLimited::kNotRegular;
  } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
    result = ReadLimited::kTooLarge;
  } else {
    // A file of the kernel's (/proc) says size 0 and is read to its end all the same.
    char buffer[16384];
    // `got` starts at the buffer size so the loop runs once; it continues while each read fills
    // the whole buffer, and the first shorter count, including 0, ends it.
    std::size_t got = sizeof buffer;
    while (got == sizeof buffer) {
      if (!ReadUpTo(fd, buffer, sizeof buffer, got)) {
        result = ReadLimited::kReadFailed;
        break;
      }
      // Example: with limit 20000, two full reads total 32768 bytes and give kTooLarge even if
      // st_size said 0.
      if (out.size() + got > limit) {  // it grew meanwhile
        result = ReadLimited::kTooLarge;
        break;
      }
      out.append(buffer, got);
    }
  }
  ::close(fd);
  if (result != ReadLimited::kOk) {
    out.clear();
  }
  return result;
}

}  // namespace platform
