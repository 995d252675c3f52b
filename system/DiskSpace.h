// Free space of the file system that holds a path.
#pragma once

#include <cstdint>
#include <string>

// Asks the file system holding `path` (which must exist) for the space that the user who
// runs the setup may fill, divided by 2^20: root's figure (all free blocks, the reserve
// included) for root, the blocks available to unprivileged users for everyone else. On
// success writes the megabytes to `freeMB` and returns true; on failure returns false and
// leaves `freeMB` alone.
bool GetDiskFreeMB(const std::wstring& path, std::uint64_t& freeMB);
