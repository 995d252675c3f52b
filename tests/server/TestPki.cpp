#include "tests/server/TestPki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testserver {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test PKI: ") + what);
  }
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `commonName`; self-signed when `issuer` is null. Valid from an hour
// ago for 30 days, or until a day ago when `expired`.
KeyAndCertificate Make(const char* commonName, const KeyAndCertificate* issuer,
                       const char* altNames, long serial, bool expired = false) {
  KeyAndCertificate out;
  out.key = EVP_EC_gen("P-256");
  Check(out.key != nullptr, "key");
  X509* cert = X509_new();
  out.certificate = cert;
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -30L * 24 * 3600 : -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -24L * 3600 : 30L * 24 * 3600);
  X509_set_pubkey(cert, out.key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vexmora tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* issuerCert = issuer ? issuer->certificate : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
  AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, issuerCert, NID_subject_alt_name, altNames);
  }
  Check(X509_sign(cert, issuer ? issuer->key : out.key, EVP_sha256()) > 0, "sign");
  return out;
}

void Free(KeyAndCertificate& kc) {
  X509_free(kc.certificate);
  EVP_PKEY_free(kc.key);
}

}  // namespace

TestPki& TestPki::Get() {
  static TestPki pki;
  return pki;
}

TestPki::TestPki() {
  m_ca = Make("vexmora test CA", nullptr, nullptr, 1);
  m_rogueCa = Make("vexmora untrusted CA", nullptr, nullptr, 2);
  m_trusted = Make("localhost", &m_ca, "DNS:localhost,IP:127.0.0.1", 3);
  m_wrongHost = Make("wrong-host.invalid", &m_ca, "DNS:wrong-host.invalid", 4);
  m_untrusted = Make("localhost", &m_rogueCa, "DNS:localhost,IP:127.0.0.1", 5);
  m_expired = Make("localhost", &m_ca, "DNS:localhost,IP:127.0.0.1", 6, true);

  std::string dir = (std::filesystem::temp_directory_path() / "vxtest-ca-XXXXXX").string();
  Check(::mkdtemp(dir.data()) != nullptr, "temporary folder");
  m_dir = dir;
  m_caFile = dir + "/test-ca.pem";
  FILE* file = std::fopen(m_caFile.c_str(), "w");
  Check(file != nullptr, "CA file");
  PEM_write_X509(file, m_ca.certificate);
  std::fclose(file);
}

TestPki::~TestPki() {
  std::error_code ec;
  std::filesystem::remove_all(m_dir, ec);
  for (KeyAndCertificate* kc :
       {&m_ca, &m_rogueCa, &m_trusted, &m_wrongHost, &m_untrusted, &m_expired}) {
    Free(*kc);
  }
}

}  // namespace testserver
