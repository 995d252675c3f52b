/*
 * Signs and verifies files with ECDSA over SHA-256 through OpenSSL's EVP interface, and creates
 * and converts the keys. Private keys travel as PEM, and public keys as base64 of their DER form;
 * DecodePublicKey accepts only 256-bit EC keys. Signing and verifying both stream the file into a
 * digest context through HashFile (by path) or HashDescriptor (by descriptor, with pread), one
 * chunk at a time. Every OpenSSL object is held in Ptr, whose Free picks the matching release
 * function by pointer type.
 */
#include "platform/Signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace platform {
namespace {

// 64 KiB per read, the only buffer held while hashing.
constexpr std::size_t kChunk = 1 << 16;

// Overloads are chosen by the pointer type; unique_ptr calls the deleter only for non-null
// pointers.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(std::FILE* f) const { std::fclose(f); }
};
template <typename T>
using Ptr = std::unique_ptr<T, Free>;

// Only the oldest queued error is reported, and the queue is then emptied so a stale error cannot
// appear in a later message. With no queued error, only `what` is returned.
std::string OpenSslError(const char* what) {
  const unsigned long code = ERR_get_error();
  char text[256] = "";
  if (code != 0) {
    ERR_error_string_n(code, text, sizeof text);
  }
  ERR_clear_error();
  return code != 0 ? std::string(what) + ": " + text : std::string(what);
}

// EVP_EncodeBlock writes 4 characters per 3 bytes, padded, plus a terminating NUL, hence the +1;
// the resize drops the NUL. Example: 91 bytes give 124 characters.
std::string Base64(const std::vector<unsigned char>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

bool EncodePublicKey(EVP_PKEY* key, std::string& publicKey, std::string& error) {
  // With nullptr, i2d_PUBKEY only returns the length; the second call writes into `der`.
  const int size = i2d_PUBKEY(key, nullptr);
  if (size <= 0) {
    error = OpenSslError("cannot encode the public key");
    return false;
  }
  std::vector<unsigned char> der(static_cast<std::size_t>(size));
  unsigned char* p = der.data();
  i2d_PUBKEY(key, &p);
  publicKey = Base64(der);
  return true;
}

Ptr<EVP_PKEY> DecodePublicKey(const std::string& text) {
  std::string b64;
  // Whitespace is removed, so a key split over lines or ending in CRLF still decodes.
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
      b64.push_back(c);
  }
  if (b64.empty() || b64.size() % 4 != 0) {
    return nullptr;
  }
  // EVP_DecodeBlock yields 3 bytes per 4 characters, counting padding positions as zero bytes.
  std::vector<unsigned char> der(b64.size() / 4 * 3);
  int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                          static_cast<int>(b64.size()));
  if (n < 0) {
    return nullptr;
  }
  // The size check guarantees at least 4 characters here. Example: 124 characters ending in "=="
  // decode to 93 bytes, less 2 gives 91.
  n -= static_cast<int>(std::count(b64.end() - 2, b64.end(), '='));  // padding
  const unsigned char* p = der.data();
  Ptr<EVP_PKEY> key(d2i_PUBKEY(nullptr, &p, n));
  // Keys that are not EC, or not 256 bits, are refused; clearing the queue keeps those errors out
  // of later OpenSslError messages.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
      EVP_PKEY_get_bits(key.get()) != 256) {
    ERR_clear_error();
    return nullptr;
  }
  return key;
}

Ptr<EVP_PKEY> DecodePrivateKey(const std::string& pem, std::string& error) {
  Ptr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Ptr<EVP_PKEY> key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) {
    error = OpenSslError("not an EC private key in PEM form");
    return nullptr;
  }
  return key;
}

// Feeds the file to `update` in chunks; false when it cannot be read.
template <typename F>
bool HashFile(const std::string& path, F update) {
  // The first short read ends the loop, and ferror tells a read error from end of file. A false
  // from `update` stops at once.
  Ptr<std::FILE> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return false;
  }
  std::vector<unsigned char> buffer(kChunk);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0 && !update(buffer.data(), n)) {
      return false;
    }
    if (n < buffer.size()) {
      return std::ferror(file.get()) == 0;
    }
  }
}

// The same for an open file, from offset 0.
template <typename F>
bool HashDescriptor(int fd, F update) {
  // pread reads at an explicit offset, so the descriptor's own offset stays as it was; EINTR is
  // retried and 0 marks the end.
  std::vector<unsigned char> buffer(kChunk);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      return true;
    }
    if (!update(buffer.data(), static_cast<std::size_t>(n))) {
      return false;
    }
    offset += n;
  }
}

// `hash` receives the digest-update step and feeds it the data. A read failure or a failed update
// gives kUnreadable.
template <typename Hash>
SignatureCheck Verify(const std::string& publicKey, std::span<const std::uint8_t> signature,
                      Hash hash) {
  Ptr<EVP_PKEY> key = DecodePublicKey(publicKey);
  if (!key) {
    return SignatureCheck::kBadKey;
  }
  Ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    ERR_clear_error();
    return SignatureCheck::kBadKey;
  }
  if (!hash([&](const unsigned char* p, std::size_t n) {
        return EVP_DigestVerifyUpdate(ctx.get(), p, n) == 1;
      })) {
    return SignatureCheck::kUnreadable;
  }
  // EVP_DigestVerifyFinal returns 1 for a match, 0 for a mismatch and a negative value for a
  // malformed signature; anything but 1 becomes kInvalid.
  const int ok = EVP_DigestVerifyFinal(ctx.get(), signature.data(), signature.size());
  ERR_clear_error();
  return ok == 1 ? SignatureCheck::kValid : SignatureCheck::kInvalid;
}

}  // namespace

const char* SignatureCheckText(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kValid:
      return "valid";
    case SignatureCheck::kInvalid:
      return "signature does not match";
    case SignatureCheck::kBadKey:
      return "unusable public key";
    case SignatureCheck::kUnreadable:
      return "file cannot be read";
  }
  return "unknown";
}

bool GenerateSigningKey(std::string& privatePem, std::string& publicKey, std::string& error) {
  // P-256 is requested by its curve name.
  Ptr<EVP_PKEY> key(EVP_EC_gen("P-256"));
  if (!key) {
    error = OpenSslError("cannot generate a key");
    return false;
  }
  Ptr<BIO> bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the PEM holds the private key unencrypted.
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    error = OpenSslError("cannot encode the private key");
    return false;
  }
  char* data = nullptr;
  // `data` points into the BIO's own buffer, which is freed with the BIO, so the bytes are copied
  // before returning.
  const long size = BIO_get_mem_data(bio.get(), &data);
  privatePem.assign(data, static_cast<std::size_t>(size));
  return EncodePublicKey(key.get(), publicKey, error);
}

bool PublicKeyOf(const std::string& privatePem, std::string& publicKey, std::string& error) {
  Ptr<EVP_PKEY> key = DecodePrivateKey(privatePem, error);
  return key && EncodePublicKey(key.get(), publicKey, error);
}

bool SignFile(const std::string& privatePem, const std::string& path,
              std::vector<std::uint8_t>& signature, std::string& error) {
  Ptr<EVP_PKEY> key = DecodePrivateKey(privatePem, error);
  if (!key) {
    return false;
  }
  Ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    error = OpenSslError("cannot start signing");
    return false;
  }
  if (!HashFile(path, [&](const unsigned char* p, std::size_t n) {
        return EVP_DigestSignUpdate(ctx.get(), p, n) == 1;
      })) {
    error = path + ": cannot read";
    return false;
  }
  // The first call only gives the maximum size. DER ECDSA signatures vary in length, so the second
  // call reports the real size and the vector is cut to it.
  std::size_t size = 0;
  if (EVP_DigestSignFinal(ctx.get(), nullptr, &size) != 1) {
    error = OpenSslError("cannot sign");
    return false;
  }
  signature.resize(size);
  if (EVP_DigestSignFinal(ctx.get(), signature.data(), &size) != 1) {
    error = OpenSslError("cannot sign");
    return false;
  }
  signature.resize(size);
  return true;
}

SignatureCheck VerifyFileSignature(const std::string& publicKey, const std::string& path,
                                   std::span<const std::uint8_t> signature) {
  // The path and descriptor overloads differ only in how the file is fed to Verify.
  return Verify(publicKey, signature, [&](auto update) { return HashFile(path, update); });
}

SignatureCheck VerifyFileSignature(const std::string& publicKey, int fd,
                                   std::span<const std::uint8_t> signature) {
  return Verify(publicKey, signature, [&](auto update) { return HashDescriptor(fd, update); });
}

}  // namespace platform
