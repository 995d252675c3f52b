// A small key/value store for the little state the setup keeps between runs (the analytics
// client identifier), with the created-or-existed semantics of registry keys.
//
// A key is a folder and a value is a file in it. Folders are made with mode 0700 and values
// with mode 0600, so only the owner reads them. A value is written to a temporary file in
// its key's folder and renamed over the old one, so a reader never sees half a value.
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

// Makes the key folder `path` (its parent must exist), or finds it. A path that exists and
// is no folder fails.
StateKeyDisposition CreateStateKey(const std::string& path);

// Reads the value `name` of the key folder `key`: at most `limit` bytes, cut at the first
// zero byte. False when the value is missing or unreadable; `value` is then unchanged.
bool ReadStateValue(const std::string& key, std::string_view name, std::string& value,
                    std::size_t limit);

// Replaces the value `name` of the key folder `key` atomically with `value`.
bool WriteStateValue(const std::string& key, std::string_view name, std::string_view value);
