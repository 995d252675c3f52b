// The classification of failures, from the error values the engine, the platform HTTP layer
// and the installer run really produce, to the reason, its class and its English line.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include "download/failure_reason.h"
#include "download/http_error.h"
#include "download/tls_context.h"
#include "platform/http/HttpError.h"

namespace {

namespace asio = boost::asio;
using dl::failure_class;
using dl::failure_kind;

// A direct connection to port 443, with the local file that the lines about local files name.
dl::failure_context Direct() {
  dl::failure_context where;
  where.host = "dl.example.com";
  where.port = 443;
  where.file = "/home/u/out.bin.tmp";
  return where;
}

// The same target reached through a proxy: failures to reach it are put on the proxy, so
// connection_refused gives proxy_unreachable and a 407 gives proxy_credentials.
dl::failure_context Proxied() {
  dl::failure_context where = Direct();
  where.proxy_host = "127.0.0.1";
  where.proxy_port = 3128;
  return where;
}

// A failure in the middle of a transfer: timed_out then means no_progress rather than
// connection_timed_out.
dl::failure_context Transferring() {
  dl::failure_context where = Direct();
  where.transferring = true;
  return where;
}

// An errno value in the system category, as file writes report it; the described line carries that
// category's message, such as "Permission denied" for EACCES.
boost::system::error_code Errno(int value) {
  return {value, boost::system::system_category()};
}

// Each row pairs an error value and a context with the expected kind, class and English line; rows
// such as the two timed_out ones differ only in context.
TEST(FailureReason, EngineErrorsGiveTheirReasonClassAndLine) {
  const struct {
    // Shown by SCOPED_TRACE when a row fails.
    const char* name;
    boost::system::error_code ec;
    dl::failure_context where;
    // The kind that classify_download_error must give.
    failure_kind kind;
    // The class that class_of must derive from that kind.
    failure_class group;
    // The exact text that describe must give.
    const char* line;
  } cases[] = {
      {"name", asio::error::host_not_found, Direct(), failure_kind::name_not_resolved,
       failure_class::network, "cannot resolve host dl.example.com"},
      {"name, try again", asio::error::host_not_found_try_again, Direct(),
       failure_kind::name_not_resolved, failure_class::network,
       "cannot resolve host dl.example.com"},
      {"refused", asio::error::connection_refused, Direct(), failure_kind::connection_refused,
       failure_class::network, "connection refused by dl.example.com:443"},
      {"unreachable", asio::error::host_unreachable, Direct(), failure_kind::host_unreachable,
       failure_class::network, "dl.example.com:443 is unreachable"},
      {"network unreachable", asio::error::network_unreachable, Direct(),
       failure_kind::host_unreachable, failure_class::network, "dl.example.com:443 is unreachable"},
      {"connect timed out", asio::error::timed_out, Direct(), failure_kind::connection_timed_out,
       failure_class::network, "connection to dl.example.com:443 timed out"},
      {"stalled transfer", asio::error::timed_out, Transferring(), failure_kind::no_progress,
       failure_class::network, "no progress from dl.example.com:443 within the time allowed"},
      {"reset", asio::error::connection_reset, Transferring(), failure_kind::connection_lost,
       failure_class::network, "connection to dl.example.com:443 broke off"},
      {"cut short", asio::error::eof, Transferring(), failure_kind::connection_lost,
       failure_class::network, "connection to dl.example.com:443 broke off"},
      {"proxy refused", asio::error::connection_refused, Proxied(), failure_kind::proxy_unreachable,
       failure_class::network, "cannot connect to proxy 127.0.0.1:3128"},
      {"proxy has no name", asio::error::host_not_found, Proxied(), failure_kind::proxy_unreachable,
       failure_class::network, "cannot connect to proxy 127.0.0.1:3128"},
      {"proxy wants credentials", dl::make_http_error(407), Proxied(),
       failure_kind::proxy_credentials, failure_class::network,
       "proxy 127.0.0.1:3128 asks for credentials (407)"},
      {"untrusted", dl::certificate_error(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY), Direct(),
       failure_kind::certificate_untrusted, failure_class::network,
       "certificate of dl.example.com is not trusted"},
      {"self-signed", dl::certificate_error(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT), Direct(),
       failure_kind::certificate_untrusted, failure_class::network,
       "certificate of dl.example.com is not trusted"},
      {"expired", dl::certificate_error(X509_V_ERR_CERT_HAS_EXPIRED), Direct(),
       failure_kind::certificate_expired, failure_class::network,
       "certificate of dl.example.com has expired (check the computer's date)"},
      {"not yet valid", dl::certificate_error(X509_V_ERR_CERT_NOT_YET_VALID), Direct(),
       failure_kind::certificate_not_yet_valid, failure_class::network,
       "certificate of dl.example.com is not yet valid (check the computer's date)"},
      {"other host", dl::certificate_error(X509_V_ERR_HOSTNAME_MISMATCH), Direct(),
       failure_kind::certificate_wrong_host, failure_class::network,
       "certificate of dl.example.com is for another host"},
      {"other address", dl::certificate_error(X509_V_ERR_IP_ADDRESS_MISMATCH), Direct(),
       failure_kind::certificate_wrong_host, failure_class::network,
       "certificate of dl.example.com is for another host"},
      // TLS spoken to a server that answers in plain HTTP.
      {"handshake",
       {static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_WRONG_VERSION_NUMBER)),
        asio::error::get_ssl_category()},
       Direct(),
       failure_kind::secure_connection_failed,
       failure_class::network,
       "secure connection to dl.example.com:443 failed"},
      {"TLS cut short", asio::ssl::error::stream_truncated, Transferring(),
       failure_kind::connection_lost, failure_class::network,
       "connection to dl.example.com:443 broke off"},
      {"403", dl::make_http_error(403), Direct(), failure_kind::server_refused,
       failure_class::server_refused, "server answered 403 Forbidden"},
      {"404", dl::make_http_error(404), Direct(), failure_kind::server_refused,
       failure_class::server_refused, "server answered 404 Not found"},
      {"410", dl::make_http_error(410), Direct(), failure_kind::server_refused,
       failure_class::server_refused, "server answered 410 Gone"},
      {"503", dl::make_http_error(503), Direct(), failure_kind::server_refused,
       failure_class::server_refused, "server answered 503 Service unavailable"},
      {"502 through a proxy", dl::make_http_error(502), Proxied(), failure_kind::server_refused,
       failure_class::server_refused,
       "server answered 502 Bad gateway (through proxy 127.0.0.1:3128)"},
      {"407 without a proxy", dl::make_http_error(407), Direct(), failure_kind::server_refused,
       failure_class::server_refused, "server answered 407 Proxy authentication required"},
      {"changed", dl::http_errc::source_changed, Transferring(), failure_kind::source_changed,
       failure_class::changed_source, "the file changed on the server"},
      {"in use", dl::http_errc::download_in_use, Direct(), failure_kind::file_in_use,
       failure_class::local_file, "another run is downloading to /home/u/out.bin.tmp"},
      {"malformed", dl::http_errc::malformed_status_line, Direct(), failure_kind::bad_answer,
       failure_class::network, "the answer of dl.example.com:443 cannot be used"},
      {"refused probe answer",
       boost::system::errc::make_error_code(boost::system::errc::protocol_error), Direct(),
       failure_kind::bad_answer, failure_class::network,
       "the answer of dl.example.com:443 cannot be used"},
      {"disk full", Errno(ENOSPC), Transferring(), failure_kind::disk_full,
       failure_class::local_file, "no space left on the device writing /home/u/out.bin.tmp"},
      {"quota", Errno(EDQUOT), Transferring(), failure_kind::disk_full, failure_class::local_file,
       "no space left on the device writing /home/u/out.bin.tmp"},
      {"permission", Errno(EACCES), Direct(), failure_kind::not_writable, failure_class::local_file,
       "cannot write /home/u/out.bin.tmp: Permission denied"},
      {"read-only", Errno(EROFS), Direct(), failure_kind::not_writable, failure_class::local_file,
       "cannot write /home/u/out.bin.tmp: Read-only file system"},
      {"a folder in the way", Errno(EISDIR), Transferring(), failure_kind::not_writable,
       failure_class::local_file, "cannot write /home/u/out.bin.tmp: Is a directory"},
      {"write error", boost::system::errc::make_error_code(boost::system::errc::io_error),
       Transferring(), failure_kind::file_error, failure_class::local_file,
       "error writing /home/u/out.bin.tmp: Input/output error"},
  };
  // Every row is checked in full; a failed expectation does not stop the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const dl::failure_reason reason = dl::classify_download_error(c.ec, c.where);
    EXPECT_EQ(reason.kind, c.kind);
    // The class comes from the kind alone: a 407 through a proxy is network, while a 407 without
    // one is server_refused.
    EXPECT_EQ(dl::class_of(reason.kind), c.group);
    // The line names the host, port, proxy or file taken from the context.
    EXPECT_EQ(dl::describe(reason), c.line);
    // The log's cause names the category and the value.
    EXPECT_EQ(
        reason.cause.rfind(
            std::string(c.ec.category().name()) + ":" + std::to_string(c.ec.value()) + " ", 0),
        0u)
        << reason.cause;
  }
  // An empty error_code is no failure at all.
  EXPECT_EQ(dl::classify_download_error({}, Direct()).kind, failure_kind::none);
}

// The platform HTTP layer reports an integer error and an HTTP status; with kHttpError_None the
// status alone decides the reason.
TEST(FailureReason, PlatformErrorsAndStatusesGiveTheirReason) {
  namespace http = platform::http;
  const struct {
    // One of the platform's kHttpError constants.
    int error;
    // The HTTP status; 0 in rows where the error alone decides.
    int status;
    // Proxied() changes the kind: the same CannotConnect gives proxy_unreachable, and a 407 gives
    // proxy_credentials.
    dl::failure_context where;
    failure_kind kind;
    const char* line;
  } cases[] = {
      {http::kHttpError_NameNotResolved, 0, Direct(), failure_kind::name_not_resolved,
       "cannot resolve host dl.example.com"},
      {http::kHttpError_CannotConnect, 0, Direct(), failure_kind::connection_failed,
       "cannot connect to dl.example.com:443"},
      {http::kHttpError_CannotConnect, 0, Proxied(), failure_kind::proxy_unreachable,
       "cannot connect to proxy 127.0.0.1:3128"},
      {http::kHttpError_Timeout, 0, Direct(), failure_kind::connection_timed_out,
       "connection to dl.example.com:443 timed out"},
      {http::kHttpError_ConnectionError, 0, Direct(), failure_kind::connection_lost,
       "connection to dl.example.com:443 broke off"},
      {http::kHttpError_SecureFailure, 0, Direct(), failure_kind::secure_connection_failed,
       "secure connection to dl.example.com:443 failed"},
      {http::kHttpError_InvalidServerResponse, 0, Direct(), failure_kind::bad_answer,
       "the answer of dl.example.com:443 cannot be used"},
      {http::kHttpError_None, 404, Direct(), failure_kind::server_refused,
       "server answered 404 Not found"},
      {http::kHttpError_None, 407, Proxied(), failure_kind::proxy_credentials,
       "proxy 127.0.0.1:3128 asks for credentials (407)"},
  };
  // The same context and line rules as for engine errors, through another entry point.
  for (const auto& c : cases) {
    // Error and status joined by a slash identify the row.
    SCOPED_TRACE(std::to_string(c.error) + "/" + std::to_string(c.status));
    const dl::failure_reason reason = dl::classify_platform_error(c.error, c.status, c.where);
    EXPECT_EQ(reason.kind, c.kind);
    EXPECT_EQ(dl::describe(reason), c.line);
    // These values have no boost category, so only a cause that is not empty is required.
    EXPECT_FALSE(reason.cause.empty());
  }
}

// The end of an installer run, from exit status, signal and whether a product was left, and a
// signature refused before any run.
TEST(FailureReason, InstallerEndsAndSignatures) {
  const struct {
    // Exit status; 0 counts as success only when a product is left.
    int exit;
    // The signal that ended the run; 0 when none.
    int signal;
    // Whether the installer left its product behind.
    bool product;
    failure_kind kind;
    const char* line;
  } cases[] = {
      {0, 0, true, failure_kind::none, "no failure"},
      {3, 0, true, failure_kind::installer_failed, "the installer failed with exit status 3"},
      {-1, 9, false, failure_kind::installer_stopped, "the installer was ended by signal 9"},
      {0, 0, false, failure_kind::installer_incomplete, "the installer left no product"},
  };
  // No SCOPED_TRACE here; the expected line is streamed instead to name the failing row.
  for (const auto& c : cases) {
    const dl::failure_reason reason = dl::classify_installer_end(c.exit, c.signal, c.product);
    EXPECT_EQ(reason.kind, c.kind) << c.line;
    EXPECT_EQ(dl::describe(reason), c.line);
  }
  // The detail text does not appear in the described line.
  const dl::failure_reason refused = dl::signature_refused("signature does not match");
  // A refused signature counts with the installer failures.
  EXPECT_EQ(dl::class_of(refused.kind), failure_class::installer);
  EXPECT_EQ(dl::describe(refused), "the installer's signature is refused");
}

}  // namespace
