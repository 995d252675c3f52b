#include "uikit/WindowHost.h"

namespace ui {

std::vector<int> MessageBoxAnswers(unsigned type) {
  switch (type & 0xf) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

int MessageBoxDismissAnswer(unsigned type) {
  switch (type & 0xf) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return 0;  // none of its answers is "leave it": it closes through its buttons only
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

}  // namespace ui
