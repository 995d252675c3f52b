// Option boxes and check boxes. A click selects an option of a group (and deselects the
// other options of that group in the same window) or toggles an option without a group.
// Selection changes raise "selectchanged" (after the "click" of the activating press).
// Extra attributes: group, selected, selectedimage, selectedhotimage, selectedpushedimage,
// selectedtextcolor, foreimage.
#pragma once

#include "uikit/Button.h"

namespace ui {

class COptionUI : public CButtonUI {
 public:
  std::wstring_view GetClass() const override { return L"Option"; }
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  bool Activate() override;

  bool IsSelected() const { return m_bSelected; }
  // `notify` false changes the state silently (no "selectchanged"), as a program does when
  // it mirrors a state it already knows.
  virtual void Selected(bool selected, bool notify = true);
  const std::wstring& GetGroup() const { return m_sGroupName; }
  void SetGroup(std::wstring group) { m_sGroupName = std::move(group); }

 protected:
  void PaintStatusImage(IPainter& painter) override;
  Color CurrentTextColor() const override;

  std::wstring m_sGroupName;
  bool m_bSelected = false;
  ImageRef m_selectedImage;
  ImageRef m_selectedHotImage;
  ImageRef m_selectedPushedImage;
  ImageRef m_foreImage;
  Color m_dwSelectedTextColor;
};

class CCheckBoxUI : public COptionUI {
 public:
  std::wstring_view GetClass() const override { return L"CheckBox"; }
  bool GetCheck() const { return IsSelected(); }
  void SetCheck(bool check, bool notify = true) { Selected(check, notify); }
};

}  // namespace ui
