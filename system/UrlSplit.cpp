#include "system/UrlSplit.h"

#include <string_view>

bool SplitUrl(const std::wstring& address, std::wstring& host, std::wstring& path) {
  constexpr std::wstring_view kHttp = L"http://";
  constexpr std::wstring_view kHttps = L"https://";
  std::wstring_view rest = address;
  if (rest.starts_with(kHttp)) {
    rest.remove_prefix(kHttp.size());
  } else if (rest.starts_with(kHttps)) {
    rest.remove_prefix(kHttps.size());
  } else {
    return true;
  }
  const auto slash = rest.find(L'/');
  if (slash == std::wstring_view::npos) {
    host.assign(rest);
    return false;
  }
  host.assign(rest.substr(0, slash));
  path.assign(rest.substr(slash + 1));
  return true;
}
