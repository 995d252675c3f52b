// The authenticity check of a downloaded installer: its detached signature is published
// beside it ("<download address>.sig", DER ECDSA P-256 over SHA-256) and checked against
// the maker's public key before the installer may run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "download/failure_reason.h"
#include "system/DownloadedInstaller.h"

inline constexpr wchar_t kSignatureSuffix[] = L".sig";
inline constexpr std::size_t kSignatureLimit = 64 * 1024;

// Fetches the signature of the installer from its first address that gives one (`urls`:
// the primary, then its mirrors) and verifies the open file `fd` with `publicKey`
// (streaming it from its start). `reason` describes any result other than kVerified;
// `failure` classifies kNoSignature (why the primary's fetch failed) and kBadSignature.
InstallerCheck CheckInstallerSignature(const std::vector<std::wstring>& urls, int fd,
                                       const std::string& publicKey, std::string& reason,
                                       dl::failure_reason& failure);
