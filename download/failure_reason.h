// Why a download, its signature check or the installation failed, in terms a person can act
// on. No I/O: the caller hands in the error value and where the run went; the result names
// the reason, the host and port or the status it concerns, and the technical cause for the
// log.
//
// Error values read:
// - the engine's (boost::system::error_code): the system category (errno: refused,
//   unreachable, timed out, reset; no space, permission denied, read-only file system),
//   Asio's name-resolution and end-of-stream errors, the "HTTP" category (statuses and the
//   stream's own failures, http_error.h), the "X509" category of a refused certificate
//   (tls_context.h) and Asio's TLS category;
// - the platform HTTP layer's codes (platform/http/HttpError.h) and the status of an
//   answer that arrived;
// - the installer's end (exit status, signal, missing product).
// Proxy user names and passwords never reach a reason: only hosts and ports do.
#pragma once

#include <cstdint>
#include <string>

#include <boost/system/error_code.hpp>

namespace dl {

enum class failure_kind {
  none,
  name_not_resolved,          // the host name does not resolve
  connection_refused,         // nobody listens at host:port
  host_unreachable,           // no route to host:port
  connection_timed_out,       // host:port did not answer in time
  connection_failed,          // no connection to host:port, for another reason
  connection_lost,            // the connection to host:port broke off
  proxy_unreachable,          // no connection to the proxy (refused, unreachable, no name)
  proxy_credentials,          // the proxy answered 407: credentials missing or refused
  certificate_untrusted,      // the host's certificate is not signed by a trusted authority
  certificate_expired,        // the host's certificate has expired (check the date)
  certificate_not_yet_valid,  // the host's certificate is not valid yet (check the date)
  certificate_wrong_host,     // the certificate names another host
  secure_connection_failed,   // the TLS handshake failed otherwise
  server_refused,             // the server answered with an error status (`status`)
  bad_answer,                 // the server's answer could not be used
  source_changed,             // the file changed on the server during the download
  no_progress,                // no progress within the time allowed
  disk_full,                  // no space left writing `file`
  not_writable,               // `file` or its folder cannot be written
  file_error,                 // another failure of the local file `file`
  file_in_use,                // another run is downloading to `file`
  signature_refused,          // the installer's signature does not verify
  installer_failed,           // the installer ended with exit status `status`
  installer_stopped,          // the installer was ended by signal `status`
  installer_incomplete,       // the installer ended well but left no product
  other,                      // none of these; `cause` has the error
};

// The group a kind belongs to, for exit statuses and summaries.
enum class failure_class {
  none,
  network,         // name, connection, proxy, certificate, the answer, no progress
  server_refused,  // an error status from the server
  local_file,      // the data file or its folder
  changed_source,  // the file changed on the server
  installer,       // its signature or its run
};

// Where the failed run went. The proxy is the one the connections used, if any.
struct failure_context {
  std::string host;  // the origin, from the address
  std::uint16_t port = 0;
  std::string proxy_host;  // empty: direct
  std::uint16_t proxy_port = 0;
  std::string file;  // the local file being written
  // The error ended a transfer under way (after the first answer): a time-out is then no
  // progress rather than a connection that could not be made.
  bool transferring = false;
};

struct failure_reason {
  failure_kind kind = failure_kind::none;
  std::string host;  // the host the reason concerns (the proxy's for the proxy kinds)
  std::uint16_t port = 0;
  int status = 0;         // the HTTP status, or the installer's exit status or signal
  std::string via_proxy;  // server_refused through a proxy: its "host:port"
  std::string file;       // for the local-file kinds
  std::string detail;     // the error's own text ("Permission denied"), when there is one
  std::string cause;      // the technical cause: "category:value message"
};

failure_reason classify_download_error(const boost::system::error_code& ec,
                                       const failure_context& where);

// A request of the platform HTTP layer: `error` is its code (0 when an answer arrived),
// `status` the answer's status (0 without one).
failure_reason classify_platform_error(int error, int status, const failure_context& where);

failure_reason signature_refused(const std::string& cause);

// A finished installer run: its exit status (-1 when a signal ended it), the signal, and
// whether the product it should leave is there. `none` for a run that went well.
failure_reason classify_installer_end(int exit_status, int signal, bool product_exists);

failure_class class_of(failure_kind kind);

// One English line for people: "connection refused by 127.0.0.1:1", "server answered 404
// Not found", "no space left on the device writing out.bin.tmp".
std::string describe(const failure_reason& reason);

}  // namespace dl
