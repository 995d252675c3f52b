#include "Window/InstallerSignature.h"

#include <cstdint>
#include <span>

#include "Window/InstallRequests.h"
#include "download/parsed_url.h"
#include "platform/Signature.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpError.h"

namespace {

// Where the signature was asked for, for the reason of a failed fetch.
dl::failure_context SignatureSource(const std::wstring& url) {
  dl::failure_context where;
  boost::system::error_code ec;
  const dl::parsed_url parsed = dl::parsed_url::parse(platform::WideToUtf8(url), ec);
  where.host = parsed.host();
  where.port = parsed.port_number();
  return where;
}

}  // namespace

InstallerCheck CheckInstallerSignature(const std::wstring& url, int fd,
                                       const std::string& publicKey, std::string& reason,
                                       dl::failure_reason& failure) {
  reason.clear();
  failure = {};
  if (publicKey.empty()) {
    reason = "no signing key configured";
    return InstallerCheck::kSkipped;
  }
  std::string signature;
  int status = 0;
  // A failure of an earlier request must not be taken for this one's.
  platform::http::SetLastError(platform::http::kHttpError_None);
  switch (FetchSmallFile(url + kSignatureSuffix, kSignatureLimit, signature, status)) {
    case SmallFetch::kOk:
      break;
    case SmallFetch::kNotFound:
      reason = "signature not found (status " + std::to_string(status) + ")";
      failure = dl::classify_platform_error(platform::http::kHttpError_None, status,
                                            SignatureSource(url));
      return InstallerCheck::kNoSignature;
    case SmallFetch::kTooLarge:
      reason = "signature larger than " + std::to_string(kSignatureLimit) + " bytes";
      failure = dl::signature_refused(reason);
      return InstallerCheck::kNoSignature;
    case SmallFetch::kFailed: {
      const int error = platform::http::LastError();
      reason = "signature request failed: " + platform::http::ErrorText(error);
      failure = dl::classify_platform_error(error, 0, SignatureSource(url));
      return InstallerCheck::kNoSignature;
    }
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(signature.data());
  const platform::SignatureCheck check = platform::VerifyFileSignature(
      publicKey, fd, std::span<const std::uint8_t>(bytes, signature.size()));
  if (check == platform::SignatureCheck::kValid) {
    return InstallerCheck::kVerified;
  }
  reason = platform::SignatureCheckText(check);
  failure = dl::signature_refused(reason);
  return InstallerCheck::kBadSignature;
}
