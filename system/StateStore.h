// A small key/value store for the little state the setup keeps between runs (the analytics
// client identifier), with the created-or-existed semantics of registry keys.
//
// A key is a folder and a value is a file in it. Folders are made with mode 0700 and values
// with mode 0600, so only the owner reads them. A value is written to a temporary file in
// its key's folder and renamed over the old one, so a reader never sees half a value.
//
// The store may belong to root while its folder comes from the environment, so it follows
// platform/SafeFiles.h: keys are trusted folders (nothing is made or read below a folder or
// link another user controls), a value is read only from a regular file that is no symbolic
// link, opened without blocking (a FIFO is refused at once) and at most the given size.
//
// Nothing here logs; failures are the results.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The folder the store lives in, ending in "/": $VEXMORA_STATE_DIR when set (tests,
// packaging), "/var/lib/" for root (machine-wide), else the user's state folder
// ($XDG_STATE_HOME, default ~/.local/state/). Empty when none can be determined.
std::string GetStateFolder();

enum StateKeyDisposition {
  kStateKey_Failed = 0,   // the key could not be made or opened
  kStateKey_Created = 1,  // the key did not exist and was made now
  kStateKey_Existed = 2,  // the key was there already
};

// Makes the key folder `path` (absolute; missing folders above it are made as well), or
// finds it. A path that
// exists and is no trusted folder fails, and so does one below an untrusted folder.
StateKeyDisposition CreateStateKey(const std::string& path);

// Reads the value `name` of the key folder `key`, cut at the first zero byte. False when the
// key is no trusted folder, or the value is missing, unreadable, no regular file, a link or
// larger than `limit` bytes; `value` is then unchanged.
bool ReadStateValue(const std::string& key, std::string_view name, std::string& value,
                    std::size_t limit);

// Replaces the value `name` of the key folder `key` (a trusted folder) atomically with
// `value`.
bool WriteStateValue(const std::string& key, std::string_view name, std::string_view value);
