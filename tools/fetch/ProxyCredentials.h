// Proxy credentials for vexmora-fetch that other local users cannot read.
//
// Every user may read a process's argument list (/proc/<pid>/cmdline), so a password given
// in "--proxy http://user:password@host:port" is blanked there once it has been read, and
// two other ways take none at all: the environment's proxy variables (https_proxy, ...,
// which only the user and root can read) and a file named by --proxy-credentials.
#pragma once

#include <string>

// Overwrites the password of a proxy address ("http://user:password@host:port") in place
// with '*', so the process list no longer shows it. An address without a password is left
// as it is.
void BlankProxyPassword(char* address);

// Reads "user:password" (the first line; the password may be empty) from the regular file
// `file`, at most 4 KiB, and writes `proxy` ("http://host:port", without credentials of its
// own) with them, percent-escaped, into `out`. False with `error` set when the file cannot
// be read or the address already carries credentials.
bool AddProxyCredentials(const std::string& proxy, const std::string& file, std::string& out,
                         std::string& error);
