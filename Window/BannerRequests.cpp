/*
 * Carries out bounded HTTP GETs for the carousel and makes and compares MD5 digests of cached
 * images. ReadBody is the shared path: it opens the address, requires a 2xx status, then reads
 * 4096-byte chunks until a read returns zero. It stops early when the running total passes the
 * limit or the sink refuses a chunk. The string and file variants differ only in their sink.
 */
#include "Window/BannerRequests.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "platform/FdIo.h"
#include "platform/TextConvert.h"
#include "platform/TextTools.h"
#include "tool/BaseRequest.h"

namespace {

constexpr std::size_t kChunk = 4096;

// The request object with its response status in reach.
class CStatusRequest : public CWinHttpRequest {
 public:
  // 0 when there is no request handle, which ReadBody treats as a status outside 2xx.
  int Status() const { return m_hRequest ? m_hRequest->StatusCode() : 0; }
};

// Opens `url` and hands the body to `sink` chunk by chunk, up to `limit` bytes in all.
BannerFetch ReadBody(const std::wstring& url, std::size_t limit,
                     const std::function<bool(const char*, std::size_t)>& sink) {
  CStatusRequest request;
  if (!request.OpenUrl(url)) {
    return BannerFetch::kFailed;
  }
  // The status is checked before any body is read, so a 404 gives kFailed at once.
  const int status = request.Status();
  if (status < 200 || status > 299) {
    return BannerFetch::kFailed;
  }
  char chunk[kChunk];
  std::size_t total = 0;
  for (;;) {
    const std::int32_t got = request.HttpRead(chunk, sizeof chunk);
    if (got < 0) {
      return BannerFetch::kFailed;
    }
    if (got == 0) {
      return BannerFetch::kOk;
    }
    // The total is checked before the sink is called, so the chunk that crosses the limit is never
    // handed over. A body of exactly `limit` bytes gives kOk; one byte more gives kTooLarge.
    total += static_cast<std::size_t>(got);
    if (total > limit) {
      return BannerFetch::kTooLarge;
    }
    if (!sink(chunk, static_cast<std::size_t>(got))) {
      return BannerFetch::kFailed;
    }
  }
}

// ASCII only, independent of the locale.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

BannerFetch HttpGetString(const std::wstring& url, std::size_t limit, std::string& body) {
  body.clear();
  const BannerFetch result = ReadBody(url, limit, [&](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  });
  if (result != BannerFetch::kOk) {
    // A partial body is never left behind for the caller.
    body.clear();
  }
  return result;
}

BannerFetch HttpGetFile(const std::wstring& url, std::FILE* file, std::size_t limit) {
  return ReadBody(url, limit, [file](const char* data, std::size_t size) {
    // A short write makes the sink refuse, which ends the read with kFailed.
    return std::fwrite(data, 1, size, file) == size;
  });
}

std::string GetFileMd5(const std::wstring& path) {
  const int fd = ::open(platform::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
  char block[kChunk];
  // Starts at a full block so the loop runs at least once. It ends after a read that returns less
  // than a full block, or after any failure.
  std::size_t got = sizeof block;
  while (ok && got == sizeof block) {
    ok = platform::ReadUpTo(fd, block, sizeof block, got) &&
         EVP_DigestUpdate(ctx.get(), block, got) == 1;
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) {
    return {};
  }
  // MD5 yields 16 bytes, so the result has 32 hex digits.
  return platform::LowerHex(digest, size);
}

bool SameDigest(const std::string& a, const std::string& b) {
  // An empty `a` never matches, so the empty result of a failed GetFileMd5 cannot equal an empty
  // expected digest. Example: "AB12" and "ab12" match.
  if (a.empty() || a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) {
      return false;
    }
  }
  return true;
}
