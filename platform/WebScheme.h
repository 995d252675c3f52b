// The scheme of a web address. Schemes compare without case, so "HTTPS://host/" is an https
// address wherever the setup reads one; every reader of http and https addresses asks here.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

enum class WebScheme { kNone, kHttp, kHttps };

// The scheme `address` starts with, "http://" or "https://" in any case, with the length of
// that prefix in `prefixLength`; kNone (length 0) for every other text.
WebScheme LeadingWebScheme(std::string_view address, std::size_t& prefixLength);
WebScheme LeadingWebScheme(std::wstring_view address, std::size_t& prefixLength);

// Where "http://" (`secure` false) or "https://" (`secure` true) first occurs in `text`, in
// any case; npos when it does not.
std::size_t FindWebScheme(std::string_view text, bool secure);
std::size_t FindWebScheme(std::wstring_view text, bool secure);

}  // namespace platform
