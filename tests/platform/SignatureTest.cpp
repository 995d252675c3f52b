/*
 * Signs a 200000-byte file with a newly generated key and checks that VerifyFileSignature returns
 * kValid only for that key on the unchanged file. Another key, one flipped bit, one extra byte or
 * a damaged signature gives kInvalid. A malformed public key gives kBadKey, and a missing file
 * gives kUnreadable. It also checks that PublicKeyOf gives the same public key that generation
 * returned.
 */
#include <gtest/gtest.h>

#include "platform/Signature.h"
#include "tests/support/TempDir.h"

namespace {

using platform::SignatureCheck;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Each Keys object generates a fresh pair. EXPECT is used because a constructor cannot stop the
// test the way ASSERT does.
struct Keys {
  std::string privatePem;
  std::string publicKey;
  Keys() {
    std::string error;
    EXPECT_TRUE(platform::GenerateSigningKey(privatePem, publicKey, error)) << error;
  }
};

TEST(Signature, VerifiesOnlyTheSignedFileWithTheRightKey) {
  TempDir dir;
  const Keys maker, other;
  // Larger than one read chunk, so the streaming path is exercised.
  std::string body(200000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i * 7 + 3);
  const auto file = (dir / "installer").string();
  WriteFileBytes(file, body);
  std::vector<std::uint8_t> signature;
  std::string error;
  ASSERT_TRUE(platform::SignFile(maker.privatePem, file, signature, error)) << error;

  std::string again;
  ASSERT_TRUE(platform::PublicKeyOf(maker.privatePem, again, error));
  EXPECT_EQ(again, maker.publicKey);

  EXPECT_EQ(platform::VerifyFileSignature(maker.publicKey, file, signature),
            SignatureCheck::kValid);
  EXPECT_EQ(platform::VerifyFileSignature(other.publicKey, file, signature),
            SignatureCheck::kInvalid);

  std::string tampered = body;
  tampered[150000] ^= 1;
  WriteFileBytes(dir / "tampered", tampered);
  EXPECT_EQ(platform::VerifyFileSignature(maker.publicKey, (dir / "tampered").string(), signature),
            SignatureCheck::kInvalid);
  // One appended byte must fail too, so the signature covers the file's full length.
  WriteFileBytes(dir / "longer", body + "x");
  EXPECT_EQ(platform::VerifyFileSignature(maker.publicKey, (dir / "longer").string(), signature),
            SignatureCheck::kInvalid);

  struct BadSignature {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } badSignatures[] = {
      {"empty", {}},
      {"truncated", std::vector<std::uint8_t>(signature.begin(), signature.end() - 1)},
      {"garbage", std::vector<std::uint8_t>(72, 0x30)},
  };
  for (const auto& bad : badSignatures) {
    EXPECT_EQ(platform::VerifyFileSignature(maker.publicKey, file, bad.bytes),
              SignatureCheck::kInvalid)
        << bad.name;
  }
  // Each string must be rejected as a bad key before any check of the signature, not reported as
  // kInvalid.
  for (const char* key : {"", "not base64!", "AAAA", "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE"}) {
    EXPECT_EQ(platform::VerifyFileSignature(key, file, signature), SignatureCheck::kBadKey) << key;
  }
  EXPECT_EQ(platform::VerifyFileSignature(maker.publicKey, (dir / "missing").string(), signature),
            SignatureCheck::kUnreadable);
  // A private key that cannot be parsed makes signing fail.
  EXPECT_FALSE(platform::SignFile("not a key", file, signature, error));
}

}  // namespace
