// Well-known folders and path helpers. Paths use "/" as the only separator.
#pragma once

#include <string>

// The folder programs are installed below, ending in "/": $VEXMORA_PROGRAMS_DIR when set,
// "/opt/" for root, else the user's data folder ($XDG_DATA_HOME, default
// ~/.local/share/). "/" alone when none can be determined.
std::wstring GetProgramsFolder();

// GetProgramsFolder() + "vexmora_down/" + the executable's base name + "/". The base name
// is the executable's file name without everything from its last '.'.
std::wstring GetWorkDirectory();

// The text after the last "/" (the whole text when there is none); empty for empty input.
std::wstring GetFileNameFromPath(const std::wstring& path);
