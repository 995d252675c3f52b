// The maker file vexmora-pack reads (MAKER.ini, UTF-8), and the checks that need no I/O.
//
//   [Product] Name, Brand, Folder, Executable, Payload, Version, RunAsAdmin, Icon
//   [Release] BaseUrl, Mirrors, SigningKey, Setup, Settings
//
// A value may be followed by a comment: blanks, then ";" and anything after it. Paths are
// taken relative to the maker file's folder by the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pack {

struct MakerFile {
  std::string name, brand, folder, executable, payload, version, icon;
  bool runAsAdmin = false;
  std::string baseUrl;               // ends with "/"
  std::vector<std::string> mirrors;  // each ends with "/"
  std::string signingKey, setup, settings;
};

// Parses and checks the text: required keys present, Folder a folder name, Executable a
// payload path, RunAsAdmin 0 or 1, every address usable (CheckReleaseAddress). False with
// `error` naming the key and what is wrong.
bool ParseMakerFile(std::string_view text, MakerFile& out, std::string& error);

// A release address: https, or http to a loopback host (127.0.0.0/8, localhost, [::1]);
// with a host and no blank or control character.
bool CheckReleaseAddress(std::string_view url, std::string& error);

}  // namespace pack
