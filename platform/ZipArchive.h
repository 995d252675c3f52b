// Zip archives: reading one held in memory entry by entry, unpacking it into a folder, and
// packing a folder (build time). Entry names that would leave the target folder (absolute,
// or with a ".." component) are refused. Read through minizip (zlib), whose static archive
// lets the release build carry it inside the executable.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// No single entry of an archive the program reads may unpack to more than this.
inline constexpr std::uint64_t kMaxZipEntrySize = 64u << 20;

// Called for every entry in archive order with its name as stored ("img/logo.png"; folders
// end in "/" and have no bytes). Returning false stops the walk; set `error` then.
using ZipEntryFn = std::function<bool(const std::string& name, std::vector<std::uint8_t>& bytes,
                                      std::string& error)>;

// Walks the archive held in `archive`. False with `error` set when it is not a readable zip,
// an entry is damaged (its checksum is checked) or larger than kMaxZipEntrySize, or the
// callback stops the walk.
bool ForEachZipEntry(std::span<const std::uint8_t> archive, const ZipEntryFn& onEntry,
                     std::string& error);

// Extracts every entry in archive order below `folder`, creating missing folders and
// overwriting existing files. Stops at the first failure with `error` set.
bool ExtractZip(std::span<const std::uint8_t> archive, const std::string& folder,
                std::string& error);

// Packs the regular files below `folder` (sorted, paths relative to it, "/" separated) into
// a new archive at `zipPath`. Entry times are fixed so equal input gives equal output.
bool CreateZipFromFolder(const std::string& folder, const std::string& zipPath, std::string& error);

// Creates `path` and its missing parents; true when it is a folder afterwards.
bool CreateDirectories(const std::string& path);

}  // namespace platform
