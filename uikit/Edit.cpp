/*
 * Handles typing for the one-line text field: each accepted key builds a new string from m_sText
 * and passes it through SetText, which repaints, then notifies the manager.
 */
#include "uikit/Edit.h"

#include "uikit/PaintManager.h"

namespace ui {

CEditUI::CEditUI() {
  // Keeps the text off the border unless the skin says otherwise.
  m_rcTextPadding = {8, 0, 8, 0};
}

void CEditUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"readonly") {
    SetReadOnly(ParseBool(value));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CEditUI::SetReadOnly(bool readOnly) {
  m_bReadOnly = readOnly;
  Invalidate();
}

void CEditUI::DoEvent(TEventUI& event) {
  // Disabled or read-only edits ignore all input.
  if (!m_bEnabled || m_bReadOnly) {
    return;
  }
  std::wstring text = m_sText;
  // Control characters below 0x20 and DEL (0x7f) are never appended.
  if (event.type == EventType::kChar && event.ch >= 0x20 && event.ch != 0x7f) {
    text.push_back(event.ch);
  } else if (event.type == EventType::kKeyDown && event.key == kKeyBackSpace && !text.empty()) {
    text.pop_back();
  } else {
    // Backspace on empty text also ends here, with no change and no textchanged.
    return;
  }
  SetText(text);
  if (m_pManager != nullptr) {
    m_pManager->SendNotify(this, kNotifyTextChanged);
  }
}

}  // namespace ui
