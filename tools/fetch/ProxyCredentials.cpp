#include "tools/fetch/ProxyCredentials.h"

#include <cstring>
#include <string_view>

#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"

namespace {

constexpr std::size_t kFileLimit = 4096;

// Where the user information of `address` ends (the "@"), and where its authority starts;
// npos when it has none.
std::size_t UserInfoEnd(std::string_view address, std::size_t& start) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) {
    return std::string_view::npos;
  }
  start = scheme + 3;
  const std::string_view authority =
      address.substr(start, address.find_first_of("/?#", start) - start);
  return authority.rfind('@') == std::string_view::npos ? std::string_view::npos
                                                        : start + authority.rfind('@');
}

}  // namespace

void BlankProxyPassword(char* address) {
  const std::string_view text(address);
  std::size_t start = 0;
  const std::size_t at = UserInfoEnd(text, start);
  if (at == std::string_view::npos) {
    return;
  }
  const std::size_t colon = text.substr(start, at - start).find(':');
  if (colon != std::string_view::npos) {
    std::memset(address + start + colon + 1, '*', at - (start + colon + 1));
  }
}

bool AddProxyCredentials(const std::string& proxy, const std::string& file, std::string& out,
                         std::string& error) {
  std::size_t start = 0;
  if (UserInfoEnd(proxy, start) != std::string::npos) {
    error = "the --proxy address carries credentials of its own";
    return false;
  }
  if (proxy.find("://") == std::string::npos) {
    error = "--proxy-credentials needs a --proxy address";
    return false;
  }
  std::string text;
  const platform::ReadLimited read = platform::ReadRegularFile(file, kFileLimit, text);
  if (read != platform::ReadLimited::kOk) {
    error = file + (read == platform::ReadLimited::kTooLarge     ? ": larger than 4 KiB"
                    : read == platform::ReadLimited::kNotRegular ? ": not a regular file"
                                                                 : ": cannot be read");
    return false;
  }
  text = text.substr(0, text.find_first_of("\r\n"));
  const std::size_t colon = text.find(':');
  if (text.empty() || colon == 0) {
    error = file + ": holds no \"user:password\" line";
    return false;
  }
  std::string credentials = platform::PercentEncode(text.substr(0, colon));
  if (colon != std::string::npos) {
    credentials += ":" + platform::PercentEncode(text.substr(colon + 1));
  }
  out = proxy.substr(0, start) + credentials + "@" + proxy.substr(start);
  return true;
}
