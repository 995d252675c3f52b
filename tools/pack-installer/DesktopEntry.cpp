#include "tools/pack-installer/DesktopEntry.h"

#include "tools/pack/PayloadManifest.h"

namespace pack {
namespace {

// A string value: backslashes doubled (the text never holds a line break).
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// One argument of Exec: in double quotes, with the characters that are special there
// escaped, and "%" (a field code) doubled.
std::string QuoteArgument(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
    } else if (c == '%') {
      out += '%';
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string DesktopEntryText(const DesktopEntry& entry) {
  std::string text =
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + EscapeValue(entry.name) +
      "\nExec=" + EscapeValue(QuoteArgument(entry.program)) +
      "\nPath=" + EscapeValue(entry.folder) + "\n";
  if (!entry.icon.empty()) {
    text += "Icon=" + EscapeValue(entry.icon) + "\n";
  }
  return text + "Terminal=false\nCategories=Utility;\n";
}

std::string LauncherFileName(std::string_view folder) {
  return "vexmora-" + FileNamePart(folder) + ".desktop";
}

}  // namespace pack
