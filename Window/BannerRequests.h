// The carousel's network and file helpers: bounded GETs through the request object and
// the MD5 digest of a cached image. They log nothing but what the request object logs
// about failed platform calls; the caller decides what a result is worth a line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The largest carousel reply and the largest image the carousel accepts.
inline constexpr std::size_t kMaxCarouselReplyBytes = 1u << 20;
inline constexpr std::size_t kMaxBannerImageBytes = 8u << 20;

enum class BannerFetch {
  kOk,
  kFailed,    // no answer, a status other than 2xx, or a failed read or write
  kTooLarge,  // the body passed the limit; what was read is thrown away
};

// GETs `url` (CWinHttpRequest) into `body`, at most `limit` bytes. `body` is empty unless
// the result is kOk.
BannerFetch HttpGetString(const std::wstring& url, std::size_t limit, std::string& body);

// GETs `url` into the open `file`, at most `limit` bytes. After kTooLarge or kFailed the
// file holds a part of the body. The caller closes the file (and sees write errors there).
BannerFetch HttpGetFile(const std::wstring& url, std::FILE* file, std::size_t limit);

// The MD5 digest of the file at `path` as 32 lowercase hexadecimal digits; empty when the
// file cannot be read or the digest cannot be made.
std::string GetFileMd5(const std::wstring& path);

// Whether two hexadecimal digests are the same, without regard to case. Empty texts
// never match.
bool SameDigest(const std::string& a, const std::string& b);
