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
  kHttpError_None = 0,
  kHttpError_NotEnoughMemory = 8,
  kHttpError_InvalidParameter = 87,
  kHttpError_InsufficientBuffer = 122,
  kHttpError_Timeout = 12002,
  kHttpError_InternalError = 12004,
  kHttpError_InvalidUrl = 12005,
  kHttpError_UnrecognizedScheme = 12006,
  kHttpError_NameNotResolved = 12007,
  kHttpError_InvalidOption = 12009,
  kHttpError_OperationCancelled = 12017,
  kHttpError_IncorrectHandleType = 12018,
  kHttpError_IncorrectHandleState = 12019,
  kHttpError_CannotConnect = 12029,
  kHttpError_ConnectionError = 12030,
  kHttpError_HeaderNotFound = 12150,
  kHttpError_InvalidServerResponse = 12152,
  kHttpError_RedirectFailed = 12156,
  kHttpError_SecureFailure = 12175,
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
