/*
 * Reports facts about the operating system. The machine type comes from uname. The product name
 * comes from os-release: its lines are scanned for PRETTY_NAME and NAME, and the values are
 * unquoted the way a shell unquotes them. GetOSProductName reads up to 64 KiB of the first
 * os-release file that opens and passes the text to OsReleaseProductName.
 */
#include "system/SystemInfo.h"

#include <sys/utsname.h>

#include <fstream>

#include "platform/TextConvert.h"
#include "platform/TextTools.h"

namespace {

// The value part of an os-release assignment: "double quoted" (backslash escapes $, ",
// \ and `), 'single quoted', or bare.
std::string UnquoteValue(std::string_view value) {
  std::string out;
  if (value.empty()) {
    return out;
  }
  const char quote = value.front();
  // A single-quoted value is taken literally up to the next quote, or to the end when none
  // follows: 'a\b' gives a\b.
  if (quote == '\'') {
    const auto end = value.find('\'', 1);
    return std::string(value.substr(1, end == std::string_view::npos ? value.npos : end - 1));
  }
  if (quote != '"') {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        ++i;
      }
      out += value[i];
    }
    return out;
  }
  for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == '$' || next == '"' || next == '\\' || next == '`') {
        ++i;
      }
    }
    out += value[i];
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  return platform::Trim(text, " \t\r");
}

}  // namespace

bool IsOS64Bit() {
  struct utsname name {};
  if (::uname(&name) != 0) {
    return false;
  }
  const std::string_view machine(name.machine);
  return machine == "x86_64" || machine == "amd64" || machine == "ia64";
}

std::wstring OsReleaseProductName(std::string_view text) {
  std::string pretty;
  std::string name;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      continue;
    }
    const std::string_view key = line.substr(0, eq);
    // When a key appears twice, the later line wins.
    if (key == "PRETTY_NAME") {
      pretty = UnquoteValue(line.substr(eq + 1));
    } else if (key == "NAME") {
      name = UnquoteValue(line.substr(eq + 1));
    }
  }
  // An empty PRETTY_NAME falls back to NAME.
  return platform::Utf8ToWide(pretty.empty() ? name : pretty);
}

std::wstring GetOSProductName() {
  // The first file that opens ends the search, even when its text names no system.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      continue;
    }
    // os-release is a few hundred bytes; a bound keeps a strange file from costing much.
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount gives the bytes actually read, so a short file is not padded with zeros.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return OsReleaseProductName(text);
  }
  return {};
}
