// vexmora-sign: the product maker's signing tool for installers.
//
//   vexmora-sign keygen PRIVATE.pem        new key pair; prints the settings line
//   vexmora-sign pubkey PRIVATE.pem        prints the settings line of an existing key
//   vexmora-sign sign PRIVATE.pem FILE [SIG]     writes SIG (default FILE.sig)
//   vexmora-sign verify PUBLIC_KEY FILE [SIG]    exit 0 only for a valid signature
//
// The settings line "SigningPublicKey=..." goes into the setup's settings record
// (resources/settings.ini, or `vexmora-rc replace EXE SETTINGS 1 FILE`). The setup fetches
// the signature from the installer's address + ".sig" and runs nothing that fails the check.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/SafeFiles.h"
#include "platform/Signature.h"

namespace {

constexpr const char* kUsage =
    "usage: vexmora-sign keygen PRIVATE.pem\n"
    "       vexmora-sign pubkey PRIVATE.pem\n"
    "       vexmora-sign sign PRIVATE.pem FILE [SIG]\n"
    "       vexmora-sign verify PUBLIC_KEY FILE [SIG]\n";

int Fail(const std::string& message) {
  std::cerr << "vexmora-sign: " << message << "\n";
  return 1;
}

// Keys are PEM texts of a few kilobytes.
constexpr std::size_t kMaxKeyFileSize = 1 << 20;

bool ReadText(const std::string& path, std::string& text) {
  return platform::ReadRegularFile(path, kMaxKeyFileSize, text) == platform::ReadLimited::kOk;
}

bool WriteBytes(const std::string& path, const void* data, std::size_t size, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  return out.good() && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string verb = args.empty() ? "" : args[0];
  std::string error;
  if (verb == "-h" || verb == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (verb == "keygen" && args.size() == 2) {
    struct stat st {};
    if (::stat(args[1].c_str(), &st) == 0) {
      return Fail(args[1] + " exists; refusing to overwrite a key");
    }
    std::string pem, pub;
    if (!platform::GenerateSigningKey(pem, pub, error)) {
      return Fail(error);
    }
    if (!WriteBytes(args[1], pem.data(), pem.size(), 0600)) {
      return Fail(args[1] + ": cannot write");
    }
    std::cout << "SigningPublicKey=" << pub << "\n";
    return 0;
  }
  if (verb == "pubkey" && args.size() == 2) {
    std::string pem, pub;
    if (!ReadText(args[1], pem)) {
      return Fail(args[1] + ": cannot read");
    }
    if (!platform::PublicKeyOf(pem, pub, error)) {
      return Fail(error);
    }
    std::cout << "SigningPublicKey=" << pub << "\n";
    return 0;
  }
  if (verb == "sign" && (args.size() == 3 || args.size() == 4)) {
    std::string pem;
    if (!ReadText(args[1], pem)) {
      return Fail(args[1] + ": cannot read");
    }
    std::vector<std::uint8_t> signature;
    if (!platform::SignFile(pem, args[2], signature, error)) {
      return Fail(error);
    }
    const std::string out = args.size() == 4 ? args[3] : args[2] + ".sig";
    if (!WriteBytes(out, signature.data(), signature.size(), 0644)) {
      return Fail(out + ": cannot write");
    }
    return 0;
  }
  if (verb == "verify" && (args.size() == 3 || args.size() == 4)) {
    std::string signature;
    const std::string sigPath = args.size() == 4 ? args[3] : args[2] + ".sig";
    if (!ReadText(sigPath, signature)) {
      return Fail(sigPath + ": cannot read");
    }
    const auto check = platform::VerifyFileSignature(
        args[1], args[2],
        std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));
    if (check != platform::SignatureCheck::kValid) {
      return Fail(args[2] + ": " + platform::SignatureCheckText(check));
    }
    std::cout << args[2] << ": valid signature\n";
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}
