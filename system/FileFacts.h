// Facts about single files: can it be read, what version does it carry.
#pragma once

#include <string>

// True when `path` names something that can be opened for reading and is not a folder.
// The file is closed again at once. A missing or unreadable file gives false.
bool FileExists(const std::wstring& path);

// The file version from the version record of the executable at `path`, as "a.b.c.d"
// (each part 0..65535). Empty when the file has no version record, the record has no
// [VarFileInfo] Translation entry, or its [FixedFileInfo] FileVersion is not a version.
std::wstring GetFileVersionString(const std::wstring& path);
