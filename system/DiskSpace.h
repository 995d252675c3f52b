// Free space of the file system that holds a path.
#pragma once

#include <cstdint>
#include <string>

// Asks the file system holding `path` (which must exist) for its free space: all free
// bytes, including those reserved for root, divided by 2^20. On success writes the
// megabytes to `freeMB` and returns true; on failure returns false and leaves `freeMB`
// alone.
bool GetDiskFreeMB(const std::wstring& path, std::uint64_t& freeMB);
