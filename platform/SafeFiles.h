// Files and folders that no other user controls.
//
// The setup may run as root, so every folder it writes into and every file it writes or
// starts must be out of reach of other accounts: a folder that another user owns or may
// write to lets that user swap what is inside it (a symbolic link to a root-only file, a
// different program) between our check and our use. The rules, for the setup's own user U
// (the effective user):
//  - a trusted folder is a real folder (not a symbolic link) owned by root or U, and
//    writable by nobody else: not by "others", not by a group other than root's or U's;
//  - every folder above it must be trusted too, except that a sticky folder (/tmp) may be
//    writable by all, since nobody can then rename or remove entries they do not own;
//  - symbolic links above the folder itself are followed only when they are owned by root
//    or U and lie in a trusted folder, so nobody else can redirect them;
//  - files are written without following a symbolic link in the last part, and only when
//    they are regular files of U with a single name (no hard link to another file).
// Modes given here are applied exactly, whatever the process's umask.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class PathTrust {
  kTrusted,           // usable
  kMissing,           // the path (or a part of it) does not exist
  kLink,              // the folder or file itself is a symbolic link
  kNotFolder,         // not a folder where one is needed (or not a regular file)
  kForeignOwner,      // it, or a folder or link above it, belongs to another user
  kWritableByOthers,  // it, or a folder above it, may be written by another user
  kHardLinked,        // a file with more than one name
  kFailed,            // a system call failed (no rights, I/O error)
};

// A short English description for log lines ("is a symbolic link", ...).
const char* PathTrustText(PathTrust trust);

// Checks the existing folder `path` (absolute) by the rules above.
PathTrust CheckTrustedFolder(const std::string& path);

// Checks the existing regular file `path` and the folders above it: the file may be
// changed by nobody but root and the setup's user.
PathTrust CheckTrustedFile(const std::string& path);

// Makes `path` (absolute) a trusted folder: the trusted part that exists is kept as it is,
// each missing folder is created with exactly `mode`. An existing folder that is not
// trusted is refused, and nothing is created below it.
PathTrust PrepareFolder(const std::string& path, mode_t mode);

// Opens `path` for writing, creating it with exactly `mode` or truncating it (unless
// `append`), without following a symbolic link in its last part. An existing file must be
// a regular file of the setup's user with one name; its mode is set to `mode`. The folder
// is not checked here (see PrepareFolder). Returns the descriptor (close-on-exec), or -1
// with `trust` saying why.
int OpenFileForWriting(const std::string& path, mode_t mode, bool append, PathTrust& trust);

// Writes `data` as the whole content of `path` through OpenFileForWriting.
PathTrust WriteWholeFile(const std::string& path, std::string_view data, mode_t mode);

enum class ReadLimited {
  kOk,
  kCannotOpen,  // missing, no rights
  kNotRegular,  // a FIFO, device, socket or folder: never read (it could block forever)
  kTooLarge,    // more than the limit
  kReadFailed,
};

enum class LastPart { kFollow, kNoFollow };

// Reads the regular file `path` whole when it holds at most `limit` bytes. Opening never
// blocks (a FIFO is refused, not waited on). With kNoFollow a symbolic link in the last part
// is refused (kCannotOpen).
ReadLimited ReadRegularFile(const std::string& path, std::size_t limit, std::string& out,
                            LastPart last = LastPart::kFollow);

}  // namespace platform
