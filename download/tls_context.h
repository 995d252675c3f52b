// TLS client contexts for the stream: TLS 1.2 or newer, the system's trust store plus an
// optional extra PEM file of certificate authorities. Contexts are shared by every stream
// with the same settings (loading a trust store costs more than a handshake).
#pragma once

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

namespace dl {

// The shared context for these settings; null with `ec` set when `ca_file` cannot be loaded.
// Safe to call from any thread.
std::shared_ptr<boost::asio::ssl::context> client_tls_context(bool verify,
                                                              const std::string& ca_file,
                                                              boost::system::error_code& ec);

// Prepares a connection's TLS state for `host`: server name indication (not for an IP
// address) and, with `verify`, the host name or address the certificate must carry.
void prepare_tls_connection(SSL* ssl, const std::string& host, bool verify,
                            boost::system::error_code& ec);

// Why a handshake refused the peer's certificate: the verification result (an X509_V_ERR_*
// value such as X509_V_ERR_CERT_HAS_EXPIRED) as an error of the category named "X509",
// whose message is OpenSSL's text for it.
const boost::system::error_category& certificate_category();
boost::system::error_code certificate_error(long verify_result);

}  // namespace dl
