// The tables vexmora-pack writes into the channel build of the setup. No I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack/MakerFile.h"

namespace pack {

// The installer's file name: FileNamePart("<folder>-<version>") + "-installer".
std::string InstallerFileName(const MakerFile& maker);

// The address table (RCDATA 107): UTF-16LE with a byte-order mark and CR LF line ends,
// [CommonUrl] with STR_DOWN_URL and STR_DOWN_URL_X64, and STR_DOWN_MIRRORS (the mirrors'
// addresses of the installer, separated by blanks) when there are mirrors.
std::vector<std::uint8_t> AddressTable(const MakerFile& maker);

// The product table (productInfo.ini of the language archive), UTF-16LE as `current`: the
// maker's values set, the other keys of `current` kept.
std::vector<std::uint8_t> ProductTable(std::span<const std::uint8_t> current,
                                       const MakerFile& maker);

// The settings record `text` (UTF-8) with its SigningPublicKey lines replaced by one line
// for `publicKey` in [Settings] (added when the record has no such section).
std::string SettingsWithKey(std::string_view text, std::string_view publicKey);

}  // namespace pack
