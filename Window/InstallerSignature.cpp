/*
 * Fetches an installer's detached signature from the first of its addresses that serves one, then
 * verifies the open installer file with it against a configured public key.
 * CheckInstallerSignature tries the addresses in order through FetchSignature. FetchSignature
 * turns each outcome of FetchSmallFile into a readable reason and a classified failure_reason.
 * Only the first address's failure is kept for the caller. Once a signature is in hand, earlier
 * fetch failures are cleared and the verdict comes from platform::VerifyFileSignature alone.
 */
#include "Window/InstallerSignature.h"

#include <cstdint>
#include <span>

#include "Window/InstallRequests.h"
#include "download/parsed_url.h"
#include "download/source_set.h"
#include "log/Log.h"
#include "platform/Signature.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpError.h"

namespace {

// Where the signature was asked for, for the reason of a failed fetch.
dl::failure_context SignatureSource(const std::wstring& url) {
  // Only host and port are filled in. The parse error left in `ec` is not checked, so the context
  // holds whatever the parse produced.
  dl::failure_context where;
  boost::system::error_code ec;
  const dl::parsed_url parsed = dl::parsed_url::parse(platform::WideToUtf8(url), ec);
  where.host = parsed.host();
  where.port = parsed.port_number();
  return where;
}

// Fetches "<url>.sig"; on failure `reason` and `failure` say why.
bool FetchSignature(const std::wstring& url, std::string& signature, std::string& reason,
                    dl::failure_reason& failure) {
  int status = 0;
  // A failure of an earlier request must not be taken for this one's.
  platform::http::SetLastError(platform::http::kHttpError_None);
  // The request goes to the address with kSignatureSuffix appended and is capped at
  // kSignatureLimit bytes; `status` carries the HTTP status that the not-found case reports.
  switch (FetchSmallFile(url + kSignatureSuffix, kSignatureLimit, signature, status)) {
    case SmallFetch::kOk:
      return true;
    case SmallFetch::kNotFound:
      reason = "signature not found (status " + std::to_string(status) + ")";
      // Classified with no platform error, so the HTTP status alone decides the failure class.
      failure = dl::classify_platform_error(platform::http::kHttpError_None, status,
                                            SignatureSource(url));
      return false;
    case SmallFetch::kTooLarge:
      reason = "signature larger than " + std::to_string(kSignatureLimit) + " bytes";
      failure = dl::signature_refused(reason);
      return false;
    case SmallFetch::kFailed: {
      // The platform error is read right after the call, which is why it was reset before; the
      // status passed is 0 here.
      const int error = platform::http::LastError();
      reason = "signature request failed: " + platform::http::ErrorText(error);
      failure = dl::classify_platform_error(error, 0, SignatureSource(url));
      return false;
    }
  }
  // Reached only if FetchSmallFile returns a value outside the four cases handled above.
  return false;
}

}  // namespace

InstallerCheck CheckInstallerSignature(const std::vector<std::wstring>& urls, int fd,
                                       const std::string& publicKey, std::string& reason,
                                       dl::failure_reason& failure) {
  // Cleared first, so kSkipped carries only its own reason and no stale failure.
  reason.clear();
  failure = {};
  if (publicKey.empty()) {
    reason = "no signing key configured";
    return InstallerCheck::kSkipped;
  }
  // The maker's key checks the signature, so any source of the installer may give it; when
  // none does, the primary's failure is the one told.
  std::string signature;
  bool fetched = false;
  // Stops at the first address that yields a signature. E.g. with {primary, mirror} where the
  // primary fails, the primary's reason is recorded, the mirror is tried, and its success later
  // clears that reason.
  for (std::size_t i = 0; i < urls.size() && !fetched; ++i) {
    std::string why;
    dl::failure_reason failed;
    fetched = FetchSignature(urls[i], signature, why, failed);
    if (!fetched) {
      LOG_INFO("signature from %s not fetched: %s",
               dl::source_name(platform::WideToUtf8(urls[i])).c_str(), why.c_str());
      // Only index 0's failure reaches the caller; failures of mirrors go to the log alone.
      if (i == 0) {
        reason = std::move(why);
        failure = std::move(failed);
      }
    } else if (i > 0) {
      LOG_INFO("signature fetched from the mirror %s",
               dl::source_name(platform::WideToUtf8(urls[i])).c_str());
    }
  }
  if (!fetched) {
    // With no addresses the loop never ran, so `reason` would otherwise stay empty; `failure`
    // stays default.
    if (urls.empty()) {
      reason = "no address to fetch the signature from";
    }
    return InstallerCheck::kNoSignature;
  }
  // A mirror may have succeeded after the primary failed, so the primary's recorded failure must
  // not go out with a fetched signature.
  reason.clear();
  failure = {};
  // The text is viewed as raw bytes without copying; `signature` outlives the call that reads the
  // span.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(signature.data());
  const platform::SignatureCheck check = platform::VerifyFileSignature(
      publicKey, fd, std::span<const std::uint8_t>(bytes, signature.size()));
  if (check == platform::SignatureCheck::kValid) {
    return InstallerCheck::kVerified;
  }
  // Every verdict other than kValid, whatever its kind, becomes kBadSignature with the check's own
  // text.
  reason = platform::SignatureCheckText(check);
  failure = dl::signature_refused(reason);
  return InstallerCheck::kBadSignature;
}
