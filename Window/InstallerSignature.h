// The authenticity check of a downloaded installer: its detached signature is published
// beside it ("<download address>.sig", DER ECDSA P-256 over SHA-256) and checked against
// the maker's public key before the installer may run.
#pragma once

#include <cstddef>
#include <string>

#include "download/failure_reason.h"

inline constexpr wchar_t kSignatureSuffix[] = L".sig";
inline constexpr std::size_t kSignatureLimit = 64 * 1024;

enum class InstallerCheck {
  kVerified,      // the file is what the key's owner signed
  kSkipped,       // no key configured: nothing was checked
  kNoSignature,   // the signature could not be fetched
  kBadSignature,  // fetched, but it does not match the file and the key
};

// Fetches the signature of `url` and verifies the open file `fd` with `publicKey`
// (streaming it from its start). `reason` describes any result other than kVerified;
// `failure` classifies kNoSignature (why the fetch failed) and kBadSignature.
InstallerCheck CheckInstallerSignature(const std::wstring& url, int fd,
                                       const std::string& publicKey, std::string& reason,
                                       dl::failure_reason& failure);
