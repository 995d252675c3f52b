#include "download/tls_context.h"

#include <map>
#include <mutex>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>

#include "platform/SafeFiles.h"

namespace dl {
namespace {

// A trust file is a PEM bundle; the system's whole bundle is a few hundred KiB.
constexpr std::size_t kCaFileLimit = 4 << 20;

// Only a regular file of bounded size is read: a FIFO or device named by the setting
// would otherwise block the I/O thread in open() or read().
bool read_ca_file(const std::string& path, std::string& pem, boost::system::error_code& ec) {
  using boost::system::errc::make_error_code;
  switch (platform::ReadRegularFile(path, kCaFileLimit, pem)) {
    case platform::ReadLimited::kOk:
      if (pem.empty()) {
        ec = make_error_code(boost::system::errc::invalid_argument);
        return false;
      }
      return true;
    case platform::ReadLimited::kCannotOpen:
      ec = make_error_code(boost::system::errc::no_such_file_or_directory);
      return false;
    case platform::ReadLimited::kNotRegular:
      ec = make_error_code(boost::system::errc::invalid_argument);
      return false;
    case platform::ReadLimited::kTooLarge:
      ec = make_error_code(boost::system::errc::file_too_large);
      return false;
    case platform::ReadLimited::kReadFailed:
      break;
  }
  ec = make_error_code(boost::system::errc::io_error);
  return false;
}

// Boost 1.74 declares error_category's destructor non-virtual; categories are never deleted
// through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class certificate_error_category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "X509"; }
  std::string message(int value) const override { return X509_verify_cert_error_string(value); }
};
#pragma GCC diagnostic pop

}  // namespace

const boost::system::error_category& certificate_category() {
  static const certificate_error_category category;
  return category;
}

boost::system::error_code certificate_error(long verify_result) {
  return {static_cast<int>(verify_result), certificate_category()};
}

std::shared_ptr<boost::asio::ssl::context> client_tls_context(bool verify,
                                                              const std::string& ca_file,
                                                              boost::system::error_code& ec) {
  namespace ssl = boost::asio::ssl;
  static std::mutex mutex;
  static std::map<std::pair<bool, std::string>, std::shared_ptr<ssl::context>> cache;

  ec.clear();
  {
    const std::lock_guard lock(mutex);
    if (const auto found = cache.find({verify, ca_file}); found != cache.end()) {
      return found->second;
    }
  }
  // Built outside the lock: reading the trust file must not hold up other connections.
  std::string pem;
  if (verify && !ca_file.empty() && !read_ca_file(ca_file, pem, ec)) {
    return nullptr;
  }
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_compression);
  if (verify) {
    context->set_verify_mode(ssl::verify_peer, ec);
    if (!ec) {
      context->set_default_verify_paths(ec);
    }
    if (!ec && !pem.empty()) {
      context->add_certificate_authority(boost::asio::buffer(pem), ec);
    }
  } else {
    context->set_verify_mode(ssl::verify_none, ec);
  }
  if (ec) {
    return nullptr;
  }
  const std::lock_guard lock(mutex);
  // Another thread may have built the same context meanwhile; the first one stays.
  return cache.emplace(std::make_pair(verify, ca_file), context).first->second;
}

void prepare_tls_connection(SSL* ssl, const std::string& host, bool verify,
                            boost::system::error_code& ec) {
  ec.clear();
  boost::system::error_code not_an_address;
  boost::asio::ip::make_address(host, not_an_address);
  const bool is_address = !not_an_address;
  if (!is_address && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
    ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    return;
  }
  if (!verify) {
    return;
  }
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const int ok = is_address ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                            : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  if (ok != 1) {
    ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
  }
}

}  // namespace dl
