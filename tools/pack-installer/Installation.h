// Installing a full installer's payload, and removing it again.
//
// Installation: the payload's digest is checked first; then everything is unpacked into a
// new private folder beside the product folder (".<Folder>.partial-XXXXXX", 0700), files
// created exclusively and never through a link, with the payload's modes; the uninstaller
// (this program without its payload), the icon and the install record are added, the
// launcher entry is written under a temporary name, and only then is the folder renamed
// into place and the launcher entry renamed to its name. A failure before that removes what
// was made: nothing half-written remains.
//
// An existing product folder (an earlier installation, or one the setup made for its domain
// tag) is exchanged with the new one: first everything in it that the earlier installation
// did not install (its install record says what it did) moves over to the same place in the
// new folder; then the rest of the old folder is removed. A file there of another origin
// that the new installation would replace is refused, and nothing is changed.
#pragma once

#include <functional>
#include <string>

#include "tools/pack/PayloadFile.h"

namespace pack {

struct InstallTarget {
  std::string installPath;      // absolute; the product folder is made below it
  std::string applicationsDir;  // where the launcher entry goes; empty: none
  std::function<void(int percent)> progress;
};

// The folder for launcher entries: $VEXMORA_APPLICATIONS_DIR, else the system's
// (/usr/local/share/applications) for root, else $XDG_DATA_HOME/applications
// (~/.local/share/applications).
std::string DefaultApplicationsDir();

// Installs the payload of the installer open at `fd` (its whole file, trailer included).
bool InstallPayload(int fd, const InstallTarget& target, std::string& error);

// Removes what the install record in `folder` lists, the launcher entry, the uninstaller
// and the record, then the folder when nothing else is left in it. Folders that hold files
// the installation did not make are kept. `report` gets one line per kept folder.
bool Uninstall(const std::string& folder, std::string& report, std::string& error);

}  // namespace pack
