/*
 * Answers the install flow's small questions: whether the chosen folders exist and may be written,
 * where a 302 from the alternative address points, and a size-bounded GET. Addresses are split
 * into a Target, and every request goes through Send, which opens and sends it with fixed
 * timeouts. ResolveLocation checks each redirect target before it is used, and RemoveDotSegments
 * normalises the merged relative paths.
 */
#include "Window/InstallRequests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "log/Log.h"
#include "platform/HostPort.h"
#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"
#include "platform/TextTools.h"
#include "platform/WebScheme.h"
#include "platform/http/HttpEnvironment.h"
#include "platform/http/HttpError.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/RequestOpener.h"

namespace {

struct Target {
  std::string host;
  std::uint16_t port = 0;
  std::string objectName;  // path and query without the leading "/"
  bool secure = false;
};

// "host[:port]" into its parts (platform/HostPort.h); the port defaults by scheme.
bool SplitAuthority(const std::string& hostPort, bool secure, Target& out) {
  // The port defaults by scheme: "h:8080" keeps 8080, while a bare "h" gets 443 when secure and 80
  // otherwise.
  out.secure = secure;
  return platform::SplitHostPort(hostPort, secure ? 443 : 80, out.host, out.port);
}

// An absolute http or https address into its parts.
std::optional<Target> TargetOf(const std::wstring& wideUrl) {
  const std::string url = platform::WideToUtf8(wideUrl);
  std::size_t prefix = 0;
  const platform::WebScheme scheme = platform::LeadingWebScheme(url, prefix);
  if (scheme == platform::WebScheme::kNone) {
    return std::nullopt;
  }
  const bool secure = scheme == platform::WebScheme::kHttps;
  const std::string rest = url.substr(prefix);
  const auto slash = rest.find('/');
  Target target;
  if (!SplitAuthority(rest.substr(0, slash), secure, target)) {
    return std::nullopt;
  }
  target.objectName = slash == std::string::npos ? "" : rest.substr(slash + 1);
  return target;
}

std::unique_ptr<platform::http::HttpRequest> Send(const Target& target,
                                                  platform::http::RedirectPolicy policy) {
  namespace http = platform::http;
  http::RequestPlan plan;
  plan.host = target.host;
  plan.port = target.port;
  plan.objectName = target.objectName;
  plan.secure = target.secure;
  plan.redirects = policy;
  plan.timeouts = {15000, 15000, 15000, http::ShortRequestDeadlineMs()};
  std::unique_ptr<http::HttpRequest> request;
  // A failed open and a failed send both give null. The request is only dereferenced once the open
  // has succeeded.
  if (http::OpenRequest(plan, request) != http::OpenResult::kOpened || !request->Send()) {
    return nullptr;
  }
  return request;
}

// Removes "." and ".." segments of an absolute path (no query, no fragment).
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> kept;
  // Starting at 1 skips the leading "/". For "/a/b/../c", the segments a, b, .., c leave a and c,
  // giving "/a/c". A ".." at the root has nothing to pop and is dropped, so "/../x" gives "/x".
  std::size_t start = 1;
  bool endsAsFolder = false;
  // Using <= keeps the empty segment after a final slash, so "/a/" gives "/a/".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string segment = path.substr(start, end - start);
    endsAsFolder = segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      }
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& segment : kept) {
    out += "/" + segment;
  }
  // "/a/.." ends as a folder and gives "/", and "/a/b/.." gives "/a/".
  if (out.empty() || endsAsFolder) {
    out += "/";
  }
  return out;
}

bool IsHttpScheme(std::string_view scheme) {
  return platform::EqualsNoCase(scheme, "http") || platform::EqualsNoCase(scheme, "https");
}

}  // namespace

bool ResolveLocation(const std::string& base, const std::string& location, std::string& out) {
  // Bytes up to 0x20 and 0x7f are refused anywhere in the location. Bytes from 0x80 up pass.
  if (location.empty() || location.front() == '-') {
    return false;
  }
  for (const char c : location) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) {
      return false;
    }
  }
  const auto colon = location.find(':');
  const auto delimiter = location.find_first_of("/?#");
  // A colon counts as a scheme only before any "/?#": "a/b:c" is a relative path.
  if (colon != std::string::npos && (delimiter == std::string::npos || colon < delimiter)) {
    // An absolute address: only http and https with a host.
    if (!IsHttpScheme(location.substr(0, colon)) || location.compare(colon + 1, 2, "//") != 0 ||
        colon + 3 >= location.size() || std::strchr("/?#", location[colon + 3]) != nullptr) {
      return false;
    }
    out = location;
    return true;
  }
  const auto schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos || !IsHttpScheme(base.substr(0, schemeEnd))) {
    return false;
  }
  if (location.starts_with("//")) {
    if (location.size() == 2 || std::strchr("/?#", location[2]) != nullptr) {
      return false;
    }
    out = base.substr(0, schemeEnd + 1) + location;
    return true;
  }
  const auto authorityEnd = base.find_first_of("/?#", schemeEnd + 3);
  const std::string origin = base.substr(0, authorityEnd);
  std::string basePath = authorityEnd == std::string::npos ? "/" : base.substr(authorityEnd);
  basePath = basePath.substr(0, basePath.find_first_of("?#"));
  if (basePath.empty() || basePath.front() != '/') {
    basePath.insert(0, "/");
  }
  if (location.front() == '?' || location.front() == '#') {
    out = origin + basePath + location;
    return true;
  }
  const auto tail = location.find_first_of("?#");
  const std::string path = location.substr(0, tail);
  const std::string rest = tail == std::string::npos ? "" : location.substr(tail);
  // A relative path joins the base folder: "b.exe" gives "/dl/b.exe", and "../x.exe" reduces to
  // "/x.exe". The query and fragment are added after dot removal, unchanged.
  const std::string merged =
      path.front() == '/' ? path : basePath.substr(0, basePath.rfind('/') + 1) + path;
  out = origin + RemoveDotSegments(merged) + rest;
  return true;
}

bool CheckInstallFolders(const std::wstring& installPath, const std::wstring& productFolder,
                         std::string& why) {
  const std::wstring* folders[] = {&installPath, &productFolder};
  for (const std::wstring* folder : folders) {
    std::string path = platform::WideToUtf8(*folder);
    // Trailing slashes are stripped, but a lone "/" is kept as the root.
    while (path.size() > 1 && path.back() == '/') {
      path.pop_back();
    }
    const platform::PathTrust trust = platform::CheckTrustedFolder(path);
    // A product folder that does not exist yet is made later, below a trusted folder.
    if (trust == platform::PathTrust::kMissing && folder == &productFolder) {
      continue;
    }
    if (trust != platform::PathTrust::kTrusted) {
      // why names the first refused folder, checked in the order install folder, then product
      // folder.
      why = "the folder " + path + " " + platform::PathTrustText(trust);
      return false;
    }
  }
  return true;
}

bool CheckPathExists(const std::wstring& path, bool& exists) {
  exists = false;
  std::wstring probe = path;
  if (!probe.empty() && probe.back() == L'/') {
    probe.pop_back();
  }
  // With "/." appended, stat resolves only a directory: for a regular file "x", "x/." fails, so
  // false is returned with exists still false.
  probe += L"/.";
  const std::string narrow = platform::WideToUtf8(probe);
  struct stat st {};
  if (::stat(narrow.c_str(), &st) != 0) {
    return false;
  }
  exists = true;
  // The installer makes the product folder inside it, with the setup's rights: a folder that
  // the user cannot add to would only fail once the installer has been downloaded.
  return ::faccessat(AT_FDCWD, narrow.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool GetRedirectUrl(const std::wstring& host, const std::wstring& path, bool secure,
                    std::wstring& location) {
  Target target;
  if (!SplitAuthority(platform::WideToUtf8(host), secure, target)) {
    return false;
  }
  target.objectName = platform::WideToUtf8(path);
  // kNever keeps the 302 itself visible instead of its target.
  auto request = Send(target, platform::http::RedirectPolicy::kNever);
  if (!request) {
    return false;
  }
  // No answer returns true with location as the caller passed it.
  if (!request->ReceiveResponse()) {
    LOG_INFO("Error %d has occurred.", platform::http::LastError());
    return true;
  }
  // Only 302 counts; 301, 307 and 200 all return false.
  if (request->StatusCode() != 302) {
    return false;
  }
  std::string value;
  if (!request->QueryHeader("Location", value) || value.empty()) {
    return false;
  }
  // objectName has no leading "/", so one is inserted between host and path.
  const std::string base = std::string(target.secure ? "https://" : "http://") +
                           platform::WideToUtf8(host) + "/" + target.objectName;
  std::string resolved;
  if (!ResolveLocation(base, value, resolved)) {
    LOG_INFO("redirect refused: its Location is no http or https address");
    return false;
  }
  location = platform::Utf8ToWide(resolved);
  return true;
}

SmallFetch FetchSmallFile(const std::wstring& url, std::size_t limit, std::string& body,
                          int& status) {
  body.clear();
  status = 0;
  const auto target = TargetOf(url);
  // Non-http(s) schemes and bad authorities fail before any request is made.
  if (!target) {
    return SmallFetch::kFailed;
  }
  auto request = Send(*target, platform::http::RedirectPolicy::kFollow);
  if (!request || !request->ReceiveResponse()) {
    return SmallFetch::kFailed;
  }
  // status is set before the check, so kNotFound still reports it, for example 404.
  status = request->StatusCode();
  if (status != 200) {
    return SmallFetch::kNotFound;
  }
  char buffer[8192];
  for (;;) {
    std::size_t read = 0;
    if (!request->Read(buffer, sizeof buffer, read)) {
      return SmallFetch::kFailed;
    }
    if (read == 0) {
      return SmallFetch::kOk;
    }
    // The check comes before the append, so body never exceeds limit and exactly limit bytes is
    // kOk. With limit 10, reads of 8 and then 8 give 16 > 10, so kTooLarge returns holding the
    // first 8.
    if (body.size() + read > limit) {
      return SmallFetch::kTooLarge;
    }
    body.append(buffer, read);
  }
}
