// Splitting a web address into host and path, the way the redirect lookup needs it.
#pragma once

#include <string>

// Drops a leading "http://" or "https://" (the scheme in any case), then splits the rest at its
// first "/": `host` gets the text before it (a port stays part of it) and `path` the text
// after it (no leading "/", query kept).
//  - no scheme prefix: `host` and `path` stay untouched, the result is true;
//  - no "/" after the prefix: `host` gets the whole rest, `path` stays untouched, the
//    result is false.
bool SplitUrl(const std::wstring& address, std::wstring& host, std::wstring& path);
