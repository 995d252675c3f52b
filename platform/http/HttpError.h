// Error codes of the platform HTTP layer and their readable texts.
//
// The numbers are those of the desktop HTTP stack the setup was first written for, so log
// lines and callers that compare codes (for example "header not found") read the same on
// every platform. Like the system's "last error", every failing call of the layer records
// its code for the calling thread, together with a detail text from the transfer library
// when there is one; a later success does not clear it.
#pragma once

#include <string>

namespace platform::http {

enum HttpErrorCode : int {
  kHttpError_None = 0,                  // no failure recorded
  kHttpError_NotEnoughMemory = 8,       // the transfer library ran out of memory
  kHttpError_InvalidParameter = 87,     // a missing or wrongly sized argument, a connection
                                        // without host or port, or a malformed header line
  kHttpError_InsufficientBuffer = 122,  // an option's value does not fit the caller's buffer
  kHttpError_Timeout = 12002,           // a connect, send, receive or total limit ran out
  kHttpError_InternalError = 12004,     // the transfer could not be started or driven
  kHttpError_InvalidUrl = 12005,        // the address does not parse
  // Produced by nothing: a request's address is made by the layer itself, always http or
  // https. The value stays so that its text and number are not taken by another failure.
  kHttpError_UnrecognizedScheme = 12006,
  kHttpError_NameNotResolved = 12007,        // the server's or the proxy's name does not resolve
  kHttpError_InvalidOption = 12009,          // an option number the layer does not know
  kHttpError_OperationCancelled = 12017,     // the caller's progress callback asked to stop
  kHttpError_IncorrectHandleType = 12018,    // an option of a handle: only process-wide exist
  kHttpError_IncorrectHandleState = 12019,   // a call out of order (a header after sending, a
                                             // second send, a read before a response)
  kHttpError_CannotConnect = 12029,          // no connection to the server or proxy
  kHttpError_ConnectionError = 12030,        // the connection failed during the transfer
  kHttpError_HeaderNotFound = 12150,         // the response has no such header line
  kHttpError_InvalidServerResponse = 12152,  // a reply that is no HTTP answer, or a
                                             // Content-Length that is not one number
  kHttpError_RedirectFailed = 12156,         // more than 10 redirections
  kHttpError_SecureFailure = 12175,  // TLS failed: handshake, certificate, trusted authorities
};

// The code of the last failing call of this layer on the calling thread (0 when none).
int LastError();

// Records a failure for the calling thread. `detail` says what exactly went wrong.
void SetLastError(int code, std::string detail = {});

// A readable text for `code` ("The server name could not be resolved"). When the calling
// thread's last error is that code and has a detail, the detail follows after ": ".
// Unknown codes give an empty text.
std::string ErrorText(int code);

}  // namespace platform::http
