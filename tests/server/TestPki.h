// Certificates for the test server, made once per process with OpenSSL: a test CA (whose
// PEM file clients are given), a second CA nobody trusts, and server certificates signed
// by them (one of them expired).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace testserver {

struct KeyAndCertificate {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

class TestPki {
 public:
  static TestPki& Get();

  const std::string& CaFile() const { return m_caFile; }
  const KeyAndCertificate& Trusted() const { return m_trusted; }
  const KeyAndCertificate& WrongHost() const { return m_wrongHost; }
  const KeyAndCertificate& Untrusted() const { return m_untrusted; }
  const KeyAndCertificate& Expired() const { return m_expired; }

  ~TestPki();

 private:
  TestPki();

  KeyAndCertificate m_ca;
  KeyAndCertificate m_rogueCa;
  KeyAndCertificate m_trusted;
  KeyAndCertificate m_wrongHost;
  KeyAndCertificate m_untrusted;
  KeyAndCertificate m_expired;
  std::string m_dir;
  std::string m_caFile;
};

}  // namespace testserver
