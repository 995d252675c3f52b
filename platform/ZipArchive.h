// Zip archives: unpacking one held in memory into a folder, and packing a folder (build
// time). Entry names that would leave the target folder (absolute, or with a ".."
// component) are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Extracts every entry in archive order below `folder`, creating missing folders (0755)
// and overwriting existing files (0644). Folders and files are checked as
// platform/SafeFiles.h describes: a symbolic link, or a folder another user may change, is
// refused, so nothing is ever written outside `folder`. Stops at the first failure with
// `error` set.
bool ExtractZip(std::span<const std::uint8_t> archive, const std::string& folder,
                std::string& error);

// Packs the regular files below `folder` (sorted, paths relative to it, "/" separated) into
// a new archive at `zipPath`. Entry times are fixed so equal input gives equal output.
bool CreateZipFromFolder(const std::string& folder, const std::string& zipPath, std::string& error);

// Creates `path` and its missing parents; true when it is a folder afterwards.
bool CreateDirectories(const std::string& path);

}  // namespace platform
