#include "download/tls_context.h"

#include <map>
#include <mutex>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/ip/address.hpp>

namespace dl {

std::shared_ptr<boost::asio::ssl::context> client_tls_context(bool verify,
                                                              const std::string& ca_file,
                                                              boost::system::error_code& ec) {
  namespace ssl = boost::asio::ssl;
  static std::mutex mutex;
  static std::map<std::pair<bool, std::string>, std::shared_ptr<ssl::context>> cache;

  ec.clear();
  const std::lock_guard lock(mutex);
  auto& slot = cache[{verify, ca_file}];
  if (slot) {
    return slot;
  }
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_compression);
  if (verify) {
    context->set_verify_mode(ssl::verify_peer, ec);
    if (!ec) {
      context->set_default_verify_paths(ec);
    }
    if (!ec && !ca_file.empty()) {
      context->load_verify_file(ca_file, ec);
    }
  } else {
    context->set_verify_mode(ssl::verify_none, ec);
  }
  if (ec) {
    cache.erase({verify, ca_file});
    return nullptr;
  }
  slot = context;
  return context;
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
