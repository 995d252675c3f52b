// A sans-I/O parser for INI text held in memory (the address table, the version and
// settings records). Rules:
//  - lines split at line feeds; leading and trailing blanks (space, tab, CR, LF, VT, FF)
//    are removed;
//  - empty lines and lines starting with ';' are skipped;
//  - "[name" opens a section named up to the first ']' (to the line end without one);
//    blanks inside the brackets are kept; lines before the first section belong to "";
//  - other lines need '=': key before the first '=', value after it, both trimmed;
//    a key repeated in a section keeps its last value.
// Section and key names are matched exactly (case-sensitive).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

using IniSection = std::map<std::wstring, std::wstring>;
using IniDocument = std::map<std::wstring, IniSection>;

IniDocument ParseIniText(std::wstring_view text);

// Removes the INI blanks (space, \t, \r, \n, \v, \f) from both ends.
std::wstring_view TrimIniBlanks(std::wstring_view text);

}  // namespace platform
