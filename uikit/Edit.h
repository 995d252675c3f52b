// A one-line text field. In read-only mode (the setup's path field) it only shows its text
// and takes the focus; otherwise typed characters are appended, Backspace removes the
// last one, and each change raises "textchanged". There is no caret placement or
// selection. Attributes: readonly, plus the label's text attributes; the border turns
// to focusbordercolor while focused.
#pragma once

#include "uikit/Label.h"

namespace ui {

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  std::wstring_view GetClass() const override { return L"Edit"; }
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  bool WantsMouse() const override { return true; }
  bool IsFocusable() const override { return true; }
  bool IsTabStop() const override { return !m_bReadOnly; }
  void DoEvent(TEventUI& event) override;

  bool IsReadOnly() const { return m_bReadOnly; }
  void SetReadOnly(bool readOnly);

 private:
  bool m_bReadOnly = false;
};

}  // namespace ui
