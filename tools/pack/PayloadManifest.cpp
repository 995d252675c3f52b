/*
 * Defines the text form of the payload manifest and the name and path rules that the maker file
 * checks also use. SerializeManifest writes a header line, key lines, one "dir" or "file" line per
 * entry and a closing "end" line. ParseManifest reads that form back line by line and refuses
 * anything it cannot place. Entry paths go through CheckEntryPath, so no entry can leave the
 * product folder or take the top-level names the installer keeps. Folders must be listed before
 * anything inside them.
 */
#include "tools/pack/PayloadManifest.h"

#include <charconv>
#include <set>

namespace pack {
namespace {

constexpr std::string_view kHeader = "vexmora-payload 1";

bool ParseNumber(std::string_view text, std::uint64_t& value, int base) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, base);
  // The whole text must be a number: "755" in base 8 gives 493, while "", "7a" and "+7" fail.
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Splits "word rest" at the first blank.
std::string_view TakeWord(std::string_view& line) {
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  // Example: "file 644 12 docs/read me" yields "file" and leaves "644 12 docs/read me", so the
  // last field, the path, may hold blanks.
  line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return word;
}

std::string_view ParentOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // "a/b/c" gives "a/b", and a top-level "c" gives an empty parent.
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

bool IsPlainText(std::string_view text) {
  for (const unsigned char c : text) {
    // Blanks and bytes from 0x80 up pass, so UTF-8 text is allowed.
    if (c < 0x20 || c == 0x7f) {
      return false;
    }
  }
  return true;
}

std::string FileNamePart(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    // Works byte by byte: "My App" becomes "My-App", and a two-byte UTF-8 letter becomes two
    // dashes.
    name += keep ? c : '-';
  }
  return name;
}

bool CheckFolderName(std::string_view name, std::string& error) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      !IsPlainText(name)) {
    error = "'" + std::string(name) + "' is not a usable folder name";
    return false;
  }
  return true;
}

bool CheckEntryPath(std::string_view path, std::string& error) {
  if (path.empty() || !IsPlainText(path)) {
    error = "a payload path is empty or holds a control character";
    return false;
  }
  std::string_view rest = path;
  bool first = true;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Catches a leading or trailing "/" and "//" as empty parts, as well as "." and "..".
    if (part.empty() || part == "." || part == "..") {
      error = "payload path '" + std::string(path) + "' leaves its folder or has an empty part";
      return false;
    }
    // Only the first part is checked: "uninstall" at the top level is refused, while
    // "docs/uninstall" is allowed.
    if (first && (part == kRecordFolder || part == kUninstallerName)) {
      error = "payload path '" + std::string(path) + "' uses a name the installer keeps for itself";
      return false;
    }
    first = false;
    if (slash == std::string_view::npos) {
      return true;
    }
    rest = rest.substr(slash + 1);
  }
}

std::string SerializeManifest(const PayloadManifest& m) {
  std::string text(kHeader);
  text += "\nname " + m.name + "\nfolder " + m.folder + "\nexe " + m.executable + "\nversion " +
          m.version + "\n";
  if (m.iconSize > 0) {
    text += "icon " + std::to_string(m.iconSize) + "\n";
  }
  if (!m.launcher.empty()) {
    text += "launcher " + m.launcher + "\n";
  }
  for (const PayloadEntry& e : m.entries) {
    char mode[8];
    // Writes the mode in octal without a prefix: 0755 becomes "755", which ParseManifest reads
    // back in base 8.
    const auto r = std::to_chars(mode, mode + sizeof mode, e.mode, 8);
    const std::string modeText(mode, r.ptr);
    if (e.folder) {
      // Entries are written in the given order, so the caller must list each folder before its
      // contents or ParseManifest refuses the text.
      text += "dir " + modeText + " " + e.path + "\n";
    } else {
      text += "file " + modeText + " " + std::to_string(e.size) + " " + e.path + "\n";
    }
  }
  return text + "end\n";
}

bool ParseManifest(std::string_view text, PayloadManifest& out, std::string& error) {
  out = PayloadManifest();
  if (text.size() > kMaxManifestSize) {
    error = "the manifest is too large";
    return false;
  }
  std::set<std::string, std::less<>> folders, names;
  bool header = false, ended = false;
  std::size_t lineNumber = 0;
  // A last line without a newline is never read, so a manifest cut short fails as incomplete.
  // Anything after "end" is ignored.
  while (!text.empty() && !ended) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      break;
    }
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    ++lineNumber;
    const auto bad = [&](const std::string& why) {
      error = "manifest line " + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    if (!IsPlainText(line)) {
      return bad("control character");
    }
    // The first line must match the header exactly.
    if (!header) {
      if (line != kHeader) {
        return bad("not a payload manifest of a known version");
      }
      header = true;
      continue;
    }
    const std::string_view key = TakeWord(line);
    std::string* field = key == "name"       ? &out.name
                         : key == "folder"   ? &out.folder
                         : key == "exe"      ? &out.executable
                         : key == "version"  ? &out.version
                         : key == "launcher" ? &out.launcher
                                             : nullptr;
    // A repeated key overwrites the earlier value.
    if (field != nullptr) {
      *field = line;
    } else if (key == "icon") {
      if (!ParseNumber(line, out.iconSize, 10)) {
        return bad("bad icon size");
      }
    } else if (key == "dir" || key == "file") {
      PayloadEntry e;
      e.folder = key == "dir";
      std::uint64_t mode = 0;
      // Modes above 0777 are refused, so no setuid, setgid or sticky bit can come from the
      // manifest.
      if (!ParseNumber(TakeWord(line), mode, 8) || mode > 0777) {
        return bad("bad mode");
      }
      e.mode = static_cast<std::uint32_t>(mode);
      if (!e.folder && !ParseNumber(TakeWord(line), e.size, 10)) {
        return bad("bad size");
      }
      e.path = line;
      std::string why;
      if (!CheckEntryPath(e.path, why)) {
        return bad(why);
      }
      const std::string_view parent = ParentOf(e.path);
      // A parent must already appear as a "dir" line; a "file" line with that path does not count.
      if (!parent.empty() && folders.find(parent) == folders.end()) {
        return bad("'" + e.path + "' comes before its folder");
      }
      // Folder and file paths share one set, so a file and a folder with the same path are refused
      // too.
      if (!names.insert(e.path).second) {
        return bad("'" + e.path + "' is listed twice");
      }
      if (e.folder) {
        folders.insert(e.path);
      }
      if (out.entries.size() >= kMaxEntries) {
        return bad("too many entries");
      }
      out.entries.push_back(std::move(e));
    } else if (key == "end" && line.empty()) {
      ended = true;
    } else {
      return bad("unknown item '" + std::string(key) + "'");
    }
  }
  if (!ended) {
    error = "the manifest is incomplete";
    return false;
  }
  if (!CheckFolderName(out.folder, error)) {
    return false;
  }
  if (out.name.empty()) {
    error = "the manifest names no product";
    return false;
  }
  for (const PayloadEntry& e : out.entries) {
    // The program must be a file entry; a folder with that path does not satisfy the check.
    if (!e.folder && e.path == out.executable) {
      return true;
    }
  }
  error = "the program '" + out.executable + "' is not among the payload's files";
  return false;
}

}  // namespace pack
