// The launcher entry a full installer writes for its product (freedesktop.org desktop entry).
// No I/O.
#pragma once

#include <string>
#include <string_view>

namespace pack {

struct DesktopEntry {
  std::string name;     // the product's name
  std::string program;  // absolute path of the program
  std::string folder;   // absolute path of the product folder (its working folder)
  std::string icon;     // absolute path of the icon, or empty
};

// The entry's text; values are escaped so that any path is started as one argument.
std::string DesktopEntryText(const DesktopEntry& entry);

// "vexmora-<folder>.desktop", the folder name made a file name part (FileNamePart).
std::string LauncherFileName(std::string_view folder);

}  // namespace pack
