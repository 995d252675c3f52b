// The small network and file-system questions of the install flow: whether the chosen
// folder may be used, where an alternative download address points, and one bounded GET
// (the installer's signature).
//
// None of them logs except GetRedirectUrl, whose unanswered request is worth a line.
#pragma once

#include <cstddef>
#include <string>

// True when the folder may be used: it exists and the user who runs the setup may create
// files in it. `exists` is true when the folder was found, usable or not. A folder that
// cannot be reached (access denied on the way) is not usable either.
bool CheckPathExists(const std::wstring& path, bool& exists);

// Whether the install folder and the product folder below it (when it exists) may be
// written as the setup's user: real folders (no symbolic link) that no other user owns or
// may write, with trusted folders above them (platform/SafeFiles.h). When not, `why` says
// which folder is refused and for what.
bool CheckInstallFolders(const std::wstring& installPath, const std::wstring& productFolder,
                         std::string& why);

// Asks "<scheme>://host/path" for a 302 without following it. True when `location` holds the
// address to use: the Location of a 302 resolved against the address asked
// (ResolveLocation), or `location` unchanged when no answer arrived. False for any other
// status, a Location that is refused, or a request that could not be sent. The request
// goes over TLS (verified) when `secure`, which the caller sets when the address names HTTPS.
bool GetRedirectUrl(const std::wstring& host, const std::wstring& path, bool secure,
                    std::wstring& location);

// The address a Location header names, resolved against `base`, the absolute http(s)
// address that was asked: an absolute http or https address stays as it is; "//host/...",
// "/path", "?query" and relative paths ("dl/x.exe", "../x.exe") are taken relative to the
// base, with "." and ".." segments removed. Any other scheme ("file:", "javascript:"), a
// Location that starts with "-", and one holding blanks or control characters are refused.
bool ResolveLocation(const std::string& base, const std::string& location, std::string& out);

enum class SmallFetch {
  kOk,
  kNotFound,  // the server answered, but not with 200
  kTooLarge,  // more than the limit
  kFailed,    // no answer (connection, TLS, timeout)
};

// GETs `url` (http or https; TLS verified) into `body`, refusing bodies over `limit` bytes.
// `status` gets the HTTP status when an answer arrived.
SmallFetch FetchSmallFile(const std::wstring& url, std::size_t limit, std::string& body,
                          int& status);
