// The list of what a full installer carries, and the rules its paths follow. No I/O.
//
// The manifest is UTF-8 text, one item a line, ending with the line "end":
//
//   vexmora-payload 1
//   name Vexmora Voxalune          the product's name (the launcher entry's title)
//   folder Vexmora Voxalune        the folder made under the install path
//   exe Voxalune.exe               the program the launcher entry starts
//   version 1.2.0
//   icon 5120                      optional: the icon's size; its bytes come first
//   launcher /home/u/.local/...    install record only: the launcher entry written
//   dir 755 data                   a folder and its mode (octal)
//   file 755 10240 Voxalune.exe    a file, its mode and its size
//   end
//
// In the payload the manifest is followed by the icon's bytes and then every file's bytes
// in manifest order. Installed, the same text (with the launcher line) is the install
// record the uninstaller follows.
//
// Entry paths are relative to the product folder, "/"-separated, with no empty, "." or
// ".." part and no control character, and every folder is listed before what it holds: a
// path can never name anything outside the product folder. The names kRecordFolder and
// kUninstallerName at the top are the installer's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

inline constexpr std::string_view kRecordFolder = ".vexmora";
inline constexpr std::string_view kUninstallerName = "uninstall";
inline constexpr std::string_view kRecordName = ".vexmora/install-record";
inline constexpr std::string_view kIconName = ".vexmora/icon.png";

// At most this many bytes of manifest text and this many entries are accepted.
inline constexpr std::size_t kMaxManifestSize = 16u << 20;
inline constexpr std::size_t kMaxEntries = 1u << 20;

struct PayloadEntry {
  bool folder = false;
  std::uint32_t mode = 0;  // permission bits only (at most 0777)
  std::uint64_t size = 0;  // files only
  std::string path;
};

struct PayloadManifest {
  std::string name;
  std::string folder;
  std::string executable;
  std::string version;
  std::uint64_t iconSize = 0;
  std::string launcher;
  std::vector<PayloadEntry> entries;
};

std::string SerializeManifest(const PayloadManifest& manifest);

// False with `error` set for any line or path that breaks the rules above.
bool ParseManifest(std::string_view text, PayloadManifest& out, std::string& error);

// One path of the payload, by the rules above (the reserved top names included).
bool CheckEntryPath(std::string_view path, std::string& error);

// The product folder's name: one path part, not "." or "..", no control character.
bool CheckFolderName(std::string_view name, std::string& error);

// Text for one manifest line: no control character.
bool IsPlainText(std::string_view text);

// `text` with every character but letters, digits, "-", "_" and "." made a "-", for file
// names made from a product's folder name.
std::string FileNamePart(std::string_view text);

}  // namespace pack
