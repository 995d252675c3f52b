/*
 * Implements SplitUrl over a string view of the address, so no text is copied until the split
 * point is known; platform::LeadingWebScheme decides whether a scheme leads.
 */
#include "system/UrlSplit.h"

#include <string_view>

#include "platform/WebScheme.h"

bool SplitUrl(const std::wstring& address, std::wstring& host, std::wstring& path) {
  std::wstring_view rest = address;
  std::size_t prefix = 0;
  if (platform::LeadingWebScheme(rest, prefix) == platform::WebScheme::kNone) {
    return true;
  }
  rest.remove_prefix(prefix);
  const auto slash = rest.find(L'/');
  if (slash == std::wstring_view::npos) {
    host.assign(rest);
    return false;
  }
  host.assign(rest.substr(0, slash));
  path.assign(rest.substr(slash + 1));
  return true;
}
