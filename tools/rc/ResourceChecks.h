// What the setup can read, checked before a resource is written into it. No I/O.
//
//  - RCDATA 107, the address table: UTF-16LE with a byte-order mark, naming a download
//    address (STR_DOWN_URL or STR_DOWN_URL_X64) in some section. A table in UTF-8 (with or
//    without its mark) is converted; UTF-16 without a mark, or big-endian, is refused.
//  - SETTINGS 1, the settings record: UTF-8 with a [Settings] section; a SigningPublicKey
//    given must be a usable key.
//  - RCDATA 105, the language archive: a readable zip holding language.ini, text.ini and
//    productInfo.ini.
// Other resources are taken as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rc {

// False with `error` saying why the setup could not use `data`. `data` may be rewritten
// into the form the setup reads; `note` then says so.
bool CheckResource(std::string_view type, std::uint32_t id, std::vector<std::uint8_t>& data,
                   std::string& error, std::string* note = nullptr);

}  // namespace rc
