#include "Window/InstallerSignature.h"

#include <cstdint>
#include <span>

#include "Window/InstallRequests.h"
#include "platform/Signature.h"

InstallerCheck CheckInstallerSignature(const std::wstring& url, int fd,
                                       const std::string& publicKey, std::string& reason) {
  reason.clear();
  if (publicKey.empty()) {
    reason = "no signing key configured";
    return InstallerCheck::kSkipped;
  }
  std::string signature;
  int status = 0;
  switch (FetchSmallFile(url + kSignatureSuffix, kSignatureLimit, signature, status)) {
    case SmallFetch::kOk:
      break;
    case SmallFetch::kNotFound:
      reason = "signature not found (status " + std::to_string(status) + ")";
      return InstallerCheck::kNoSignature;
    case SmallFetch::kTooLarge:
      reason = "signature larger than " + std::to_string(kSignatureLimit) + " bytes";
      return InstallerCheck::kNoSignature;
    case SmallFetch::kFailed:
      reason = "signature request failed";
      return InstallerCheck::kNoSignature;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(signature.data());
  const platform::SignatureCheck check = platform::VerifyFileSignature(
      publicKey, fd, std::span<const std::uint8_t>(bytes, signature.size()));
  if (check == platform::SignatureCheck::kValid) {
    return InstallerCheck::kVerified;
  }
  reason = platform::SignatureCheckText(check);
  return InstallerCheck::kBadSignature;
}
