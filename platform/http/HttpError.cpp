/*
 * Keeps the last error code and an optional detail per thread and turns codes into English
 * messages. SetLastError replaces both fields, LastError reads the code, and ErrorText adds the
 * detail only for the code last set on the calling thread.
 */
#include "platform/http/HttpError.h"

#include <utility>

namespace platform::http {
namespace {

struct ThreadError {
  int code = kHttpError_None;
  std::string detail;
};

// Because this is thread_local, a failure recorded on one thread is never seen by LastError on
// another.
thread_local ThreadError t_lastError;

const char* BaseText(int code) {
  switch (code) {
    case kHttpError_None:
      return "The operation completed successfully";
    case kHttpError_NotEnoughMemory:
      return "Not enough memory is available to complete the operation";
    case kHttpError_InvalidParameter:
      return "The parameter is incorrect";
    case kHttpError_InsufficientBuffer:
      return "The data area passed to the call is too small";
    case kHttpError_Timeout:
      return "The operation timed out";
    case kHttpError_InternalError:
      return "An internal error occurred";
    case kHttpError_InvalidUrl:
      return "The URL is invalid";
    case kHttpError_UnrecognizedScheme:
      return "The URL does not use a recognized protocol";
    case kHttpError_NameNotResolved:
      return "The server name or address could not be resolved";
    case kHttpError_InvalidOption:
      return "An invalid option value was specified";
    case kHttpError_OperationCancelled:
      return "The operation was cancelled";
    case kHttpError_IncorrectHandleType:
      return "The type of handle supplied is incorrect for this operation";
    case kHttpError_IncorrectHandleState:
      return "The requested operation cannot be carried out in the handle's current state";
    case kHttpError_CannotConnect:
      return "A connection with the server could not be established";
    case kHttpError_ConnectionError:
      return "The connection with the server was reset or terminated";
    case kHttpError_HeaderNotFound:
      return "The requested header could not be located";
    case kHttpError_InvalidServerResponse:
      return "The server response could not be parsed";
    case kHttpError_RedirectFailed:
      return "The redirection failed";
    case kHttpError_SecureFailure:
      return "A security error occurred while setting up the secure channel";
    default:
      // Codes without a message make ErrorText return an empty string.
      return nullptr;
  }
}

}  // namespace

int LastError() {
  return t_lastError.code;
}

void SetLastError(int code, std::string detail) {
  t_lastError.code = code;
  // The detail is replaced each time, so one left from an earlier error never attaches to a later
  // one.
  t_lastError.detail = std::move(detail);
}

std::string ErrorText(int code) {
  const char* base = BaseText(code);
  if (base == nullptr) {
    return {};
  }
  std::string text = base;
  // The detail belongs to the last error only. After SetLastError(kHttpError_Timeout, "x"),
  // ErrorText(kHttpError_Timeout) gives "The operation timed out: x", while any other code gives
  // its bare message.
  if (code == t_lastError.code && !t_lastError.detail.empty()) {
    text += ": ";
    text += t_lastError.detail;
  }
  return text;
}

}  // namespace platform::http
