/*
 * Turns the outcomes of a download or install into a failure_reason: what kind of failure it was,
 * where it happened (host and port, or the file) and a status. classify_download_error() sorts
 * boost error codes by category, and classify_platform_error() does the same for the platform HTTP
 * layer's error numbers; both go through the at_peer, at_origin and at_file helpers, which fill in
 * the location from the failure_context. at_peer credits connection trouble to the proxy when one
 * was in use. class_of() groups the kinds into broader classes, and describe() renders a reason as
 * one line of text.
 */
#include "download/failure_reason.h"

#include <openssl/x509_vfy.h>

#include <cerrno>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include "download/http_error.h"
#include "download/tls_context.h"
#include "platform/http/HttpError.h"

namespace dl {
namespace {

namespace asio = boost::asio;

// The cause text is the category name, ":", the numeric value, a space and the code's message.
std::string cause_of(const boost::system::error_code& ec) {
  return std::string(ec.category().name()) + ":" + std::to_string(ec.value()) + " " + ec.message();
}

// Codes of the system and generic categories carry errno values, which from_errno() can sort.
bool is_errno(const boost::system::error_code& ec) {
  return ec.category() == boost::system::system_category() ||
         ec.category() == boost::system::generic_category();
}

// The reason about the connection: the proxy's when one was used, else the origin's.
failure_reason at_peer(failure_kind kind, const failure_context& where) {
  failure_reason reason;
  const bool proxied = !where.proxy_host.empty();
  reason.kind = kind;
  reason.host = proxied ? where.proxy_host : where.host;
  reason.port = proxied ? where.proxy_port : where.port;
  // Only connecting-stage kinds turn into proxy_unreachable. With proxy "p" on port 8080,
  // connection_refused becomes proxy_unreachable at p:8080, while connection_lost keeps its kind
  // but still names p:8080. A timeout counts as unreachable only before the transfer has begun.
  if (proxied &&
      (kind == failure_kind::name_not_resolved || kind == failure_kind::connection_refused ||
       kind == failure_kind::host_unreachable || kind == failure_kind::connection_failed ||
       (kind == failure_kind::connection_timed_out && !where.transferring))) {
    reason.kind = failure_kind::proxy_unreachable;
  }
  return reason;
}

failure_reason at_origin(failure_kind kind, const failure_context& where) {
  failure_reason reason;
  reason.kind = kind;
  reason.host = where.host;
  reason.port = where.port;
  return reason;
}

failure_reason at_file(failure_kind kind, const failure_context& where) {
  failure_reason reason;
  reason.kind = kind;
  reason.file = where.file;
  return reason;
}

failure_reason answered(int status, const failure_context& where) {
  // A 407 through a proxy is the proxy asking for credentials, so it is credited to the proxy. Any
  // other status is credited to the origin as server_refused.
  if (status == 407 && !where.proxy_host.empty()) {
    failure_reason reason = at_peer(failure_kind::proxy_credentials, where);
    reason.status = status;
    return reason;
  }
  failure_reason reason = at_origin(failure_kind::server_refused, where);
  reason.status = status;
  // The answer may be the proxy's own (a refused tunnel) as well as the origin's.
  if (!where.proxy_host.empty()) {
    reason.via_proxy = where.proxy_host + ":" + std::to_string(where.proxy_port);
  }
  return reason;
}

failure_reason from_errno(int value, const failure_context& where) {
  // Network errno values are credited to the connection's peer, and disk and permission errors to
  // the file. Unknown values become other at the origin.
  switch (value) {
    case ECONNREFUSED:
      return at_peer(failure_kind::connection_refused, where);
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return at_peer(failure_kind::host_unreachable, where);
    case ETIMEDOUT:
      // A timeout during the transfer counts as no progress rather than a failed connection.
      return where.transferring ? at_peer(failure_kind::no_progress, where)
                                : at_peer(failure_kind::connection_timed_out, where);
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENETRESET:
    case ENOTCONN:
      return at_peer(failure_kind::connection_lost, where);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return at_file(failure_kind::disk_full, where);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case ENOENT:
      return at_file(failure_kind::not_writable, where);
    case EIO:
    case ENOMEM:
      return at_file(failure_kind::file_error, where);
    default:
      return at_origin(failure_kind::other, where);
  }
}

failure_reason from_certificate(int value, const failure_context& where) {
  // Certificate codes that are not listed here are all reported as untrusted.
  switch (value) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_HAS_EXPIRED:
      return at_origin(failure_kind::certificate_expired, where);
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_NOT_YET_VALID:
      return at_origin(failure_kind::certificate_not_yet_valid, where);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return at_origin(failure_kind::certificate_wrong_host, where);
    default:
      return at_origin(failure_kind::certificate_untrusted, where);
  }
}

failure_reason from_http_category(int value, const failure_context& where) {
  if (value == static_cast<int>(http_errc::source_changed)) {
    return at_origin(failure_kind::source_changed, where);
  }
  if (value == static_cast<int>(http_errc::download_in_use)) {
    return at_file(failure_kind::file_in_use, where);
  }
  // Values of 100 and up in the HTTP category are taken as response statuses; other values of that
  // category are read as an answer that cannot be used.
  if (value >= 100) {
    return answered(value, where);
  }
  return at_peer(failure_kind::bad_answer, where);
}

}  // namespace

failure_reason classify_download_error(const boost::system::error_code& ec,
                                       const failure_context& where) {
  failure_reason reason;
  // An empty code gives a default-constructed reason with no detail or cause.
  if (!ec) {
    return reason;
  }
  if (ec.category() == http_category()) {
    reason = from_http_category(ec.value(), where);
  } else if (ec.category() == certificate_category()) {
    reason = from_certificate(ec.value(), where);
  } else if (ec.category() == asio::error::get_netdb_category()) {
    reason = at_peer(failure_kind::name_not_resolved, where);
  } else if (ec.category() == asio::error::get_misc_category()) {
    reason = ec == asio::error::eof ? at_peer(failure_kind::connection_lost, where)
                                    : at_origin(failure_kind::other, where);
  } else if (ec == asio::ssl::error::stream_truncated) {
    reason = at_peer(failure_kind::connection_lost, where);
  } else if (ec.category() == asio::error::get_ssl_category() ||
             ec.category() == asio::ssl::error::get_stream_category()) {
    reason = at_peer(failure_kind::secure_connection_failed, where);
  } else if (is_errno(ec)) {
    // The stream's refusals of a protocol answer come as these.
    if (ec == boost::system::errc::protocol_error) {
      reason = at_peer(failure_kind::bad_answer, where);
    } else if (ec == boost::system::errc::io_error) {
      reason = at_file(failure_kind::file_error, where);
    } else {
      reason = from_errno(ec.value(), where);
    }
  } else {
    reason = at_origin(failure_kind::other, where);
  }
  // Every non-empty code gets the message as its detail and the category form as its cause,
  // whatever kind was chosen.
  reason.detail = ec.message();
  reason.cause = cause_of(ec);
  return reason;
}

failure_reason classify_platform_error(int error, int status, const failure_context& where) {
  namespace http = platform::http;
  failure_reason reason;
  // Without a transport error, a non-zero status is a refusal by the server or proxy, and a zero
  // status means no failure.
  if (error == http::kHttpError_None) {
    if (status != 0) {
      reason = answered(status, where);
      reason.cause = "status " + std::to_string(status);
    }
    return reason;
  }
  switch (error) {
    case http::kHttpError_NameNotResolved:
      reason = at_peer(failure_kind::name_not_resolved, where);
      break;
    case http::kHttpError_CannotConnect:
      reason = at_peer(failure_kind::connection_failed, where);
      break;
    case http::kHttpError_Timeout:
      reason = at_peer(
          where.transferring ? failure_kind::no_progress : failure_kind::connection_timed_out,
          where);
      break;
    case http::kHttpError_ConnectionError:
      reason = at_peer(failure_kind::connection_lost, where);
      break;
    // A secure failure from this layer is credited to the origin even when a proxy is set.
    case http::kHttpError_SecureFailure:
      reason = at_origin(failure_kind::secure_connection_failed, where);
      break;
    case http::kHttpError_InvalidServerResponse:
    case http::kHttpError_RedirectFailed:
      reason = at_peer(failure_kind::bad_answer, where);
      break;
    default:
      reason = at_origin(failure_kind::other, where);
      break;
  }
  // Transport errors carry only their number as the cause, and their detail stays empty.
  reason.cause = "http layer error " + std::to_string(error);
  return reason;
}

failure_reason signature_refused(const std::string& cause) {
  failure_reason reason;
  reason.kind = failure_kind::signature_refused;
  reason.cause = cause;
  return reason;
}

failure_reason classify_installer_end(int exit_status, int signal, bool product_exists) {
  failure_reason reason;
  // A signal wins over the exit status; a clean exit still fails when the product executable is
  // missing, and otherwise the reason stays default.
  if (signal != 0) {
    reason.kind = failure_kind::installer_stopped;
    reason.status = signal;
    reason.cause = "signal " + std::to_string(signal);
  } else if (exit_status != 0) {
    reason.kind = failure_kind::installer_failed;
    reason.status = exit_status;
    reason.cause = "exit status " + std::to_string(exit_status);
  } else if (!product_exists) {
    reason.kind = failure_kind::installer_incomplete;
    reason.cause = "no product executable";
  }
  return reason;
}

// Every kind not named here, including the proxy, certificate, bad answer and no-progress kinds
// and other, falls into the network class.
failure_class class_of(failure_kind kind) {
  switch (kind) {
    case failure_kind::none:
      return failure_class::none;
    case failure_kind::server_refused:
      return failure_class::server_refused;
    case failure_kind::disk_full:
    case failure_kind::not_writable:
    case failure_kind::file_error:
    case failure_kind::file_in_use:
      return failure_class::local_file;
    case failure_kind::source_changed:
      return failure_class::changed_source;
    case failure_kind::signature_refused:
    case failure_kind::installer_failed:
    case failure_kind::installer_stopped:
    case failure_kind::installer_incomplete:
      return failure_class::installer;
    default:
      return failure_class::network;
  }
}

std::string describe(const failure_reason& r) {
  // The host:port text is built once, for the kinds that name the peer.
  const std::string at = r.host + ":" + std::to_string(r.port);
  const std::string status = std::to_string(r.status);
  switch (r.kind) {
    case failure_kind::none:
      return "no failure";
    case failure_kind::name_not_resolved:
      return "cannot resolve host " + r.host;
    case failure_kind::connection_refused:
      return "connection refused by " + at;
    case failure_kind::host_unreachable:
      return at + " is unreachable";
    case failure_kind::connection_timed_out:
      return "connection to " + at + " timed out";
    case failure_kind::connection_failed:
      return "cannot connect to " + at;
    case failure_kind::connection_lost:
      return "connection to " + at + " broke off";
    case failure_kind::proxy_unreachable:
      return "cannot connect to proxy " + at;
    case failure_kind::proxy_credentials:
      return "proxy " + at + " asks for credentials (" + status + ")";
    case failure_kind::certificate_untrusted:
      return "certificate of " + r.host + " is not trusted";
    case failure_kind::certificate_expired:
      return "certificate of " + r.host + " has expired (check the computer's date)";
    case failure_kind::certificate_not_yet_valid:
      return "certificate of " + r.host + " is not yet valid (check the computer's date)";
    case failure_kind::certificate_wrong_host:
      return "certificate of " + r.host + " is for another host";
    case failure_kind::secure_connection_failed:
      return "secure connection to " + at + " failed";
    case failure_kind::server_refused:
      return "server answered " + status + " " + make_http_error(r.status).message() +
             (r.via_proxy.empty() ? "" : " (through proxy " + r.via_proxy + ")");
    case failure_kind::bad_answer:
      return "the answer of " + at + " cannot be used";
    case failure_kind::source_changed:
      return "the file changed on the server";
    case failure_kind::no_progress:
      return "no progress from " + at + " within the time allowed";
    case failure_kind::disk_full:
      return "no space left on the device writing " + r.file;
    case failure_kind::not_writable:
      return "cannot write " + r.file + (r.detail.empty() ? "" : ": " + r.detail);
    case failure_kind::file_error:
      return "error writing " + r.file + (r.detail.empty() ? "" : ": " + r.detail);
    case failure_kind::file_in_use:
      return "another run is downloading to " + r.file;
    case failure_kind::signature_refused:
      return "the installer's signature is refused";
    case failure_kind::installer_failed:
      return "the installer failed with exit status " + status;
    case failure_kind::installer_stopped:
      return "the installer was ended by signal " + status;
    case failure_kind::installer_incomplete:
      return "the installer left no product";
    case failure_kind::other:
      break;
  }
  // other, and any kind the switch does not return for, fall back to the cause text, or to
  // "unknown error" when there is none.
  return r.cause.empty() ? "unknown error" : r.cause;
}

}  // namespace dl
