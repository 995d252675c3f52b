// Detached signatures of downloaded installers: ECDSA P-256 over SHA-256, the signature in
// DER form (the same bytes `openssl dgst -sha256 -sign` writes), the public key as base64 of
// its DER SubjectPublicKeyInfo on one line (what the settings record carries).
//
// Files are hashed in fixed-size chunks: memory stays bounded whatever the file's size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class SignatureCheck {
  kValid,       // the file is exactly what the key's owner signed
  kInvalid,     // wrong signature, other file, other key, or a malformed signature
  kBadKey,      // the public key text is not a usable P-256 key
  kUnreadable,  // the file cannot be read
};

const char* SignatureCheckText(SignatureCheck check);

// A new key pair: the private key as PEM (PKCS#8), the public key as one base64 line.
bool GenerateSigningKey(std::string& privatePem, std::string& publicKey, std::string& error);

// The public key (base64 line) that belongs to a private key in PEM form.
bool PublicKeyOf(const std::string& privatePem, std::string& publicKey, std::string& error);

bool SignFile(const std::string& privatePem, const std::string& path,
              std::vector<std::uint8_t>& signature, std::string& error);

SignatureCheck VerifyFileSignature(const std::string& publicKey, const std::string& path,
                                   std::span<const std::uint8_t> signature);

// The same for an open file, read from its start (the descriptor's offset is not used), so
// a caller can check and then use exactly the bytes it holds.
SignatureCheck VerifyFileSignature(const std::string& publicKey, int fd,
                                   std::span<const std::uint8_t> signature);

}  // namespace platform
