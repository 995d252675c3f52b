/*
 * Turns a download failure kind into the reason line shown in the window's language.
 * FailureTextKey groups kinds that share one message (five connection kinds share one key, both
 * certificate-date kinds another), and FailureText looks that key up through the LanguageManager
 * and puts the failure's status into it.
 */
#include "Window/FailureText.h"

const wchar_t* FailureTextKey(dl::failure_kind kind) {
  using dl::failure_kind;
  switch (kind) {
    case failure_kind::name_not_resolved:
      return L"STR_REASON_NAME";
    case failure_kind::connection_refused:
    case failure_kind::host_unreachable:
    case failure_kind::connection_timed_out:
    case failure_kind::connection_failed:
    case failure_kind::connection_lost:
      return L"STR_REASON_CONNECT";
    case failure_kind::proxy_unreachable:
      return L"STR_REASON_PROXY";
    case failure_kind::proxy_credentials:
      return L"STR_REASON_PROXY_AUTH";
    case failure_kind::certificate_untrusted:
      return L"STR_REASON_CERT_TRUST";
    case failure_kind::certificate_expired:
    case failure_kind::certificate_not_yet_valid:
      return L"STR_REASON_CERT_DATE";
    case failure_kind::certificate_wrong_host:
      return L"STR_REASON_CERT_HOST";
    case failure_kind::secure_connection_failed:
      return L"STR_REASON_SECURE";
    case failure_kind::server_refused:
      return L"STR_REASON_SERVER";
    case failure_kind::bad_answer:
      return L"STR_REASON_ANSWER";
    case failure_kind::source_changed:
      return L"STR_REASON_CHANGED";
    case failure_kind::no_progress:
      return L"STR_REASON_STALLED";
    case failure_kind::disk_full:
      return L"STR_REASON_DISK_FULL";
    case failure_kind::not_writable:
    case failure_kind::file_error:
    case failure_kind::file_in_use:
      return L"STR_REASON_FOLDER";
    case failure_kind::signature_refused:
      return L"STR_REASON_SIGNATURE";
    case failure_kind::installer_failed:
      return L"STR_REASON_INSTALLER";
    case failure_kind::installer_stopped:
    case failure_kind::installer_incomplete:
      return L"STR_REASON_INSTALLER_ENDED";
    // These kinds, like any kind not listed in the switch, reach the null return, so they get no
    // reason line.
    case failure_kind::none:
    case failure_kind::other:
      break;
  }
  return nullptr;
}

std::wstring FailureText(const LanguageManager& language, const dl::failure_reason& reason) {
  const wchar_t* key = FailureTextKey(reason.kind);
  // No key gives an empty string rather than an empty lookup.
  if (key == nullptr) {
    return {};
  }
  std::wstring text = language.GetText(key);
  // Only the first "{n}" is replaced, and 3 is the marker's length: a text "answered {n}" with
  // status 404 becomes "answered 404".
  if (const auto at = text.find(L"{n}"); at != std::wstring::npos) {
    text.replace(at, 3, std::to_wstring(reason.status));
  }
  return text;
}
