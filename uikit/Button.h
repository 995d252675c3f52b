// A push button: hot while the mouse is over it, pushed while pressed, and a "click"
// notification when the mouse is released over it (or Space/Return while focused).
// Image attributes: normalimage, hotimage, pushedimage, focusedimage, disabledimage;
// text colours: hottextcolor, pushedtextcolor, focusedtextcolor.
// A disabled button shows its disabled look and raises nothing.
#pragma once

#include "uikit/Label.h"

namespace ui {

class CButtonUI : public CLabelUI {
 public:
  std::wstring_view GetClass() const override { return L"Button"; }
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  bool WantsMouse() const override { return true; }
  bool IsFocusable() const override { return true; }
  void DoEvent(TEventUI& event) override;
  // Raises "click"; false when disabled or hidden.
  bool Activate() override;
  void SetEnabled(bool enabled) override;
  void SetVisible(bool visible) override;

  bool IsHot() const { return m_bHot; }
  bool IsPushed() const { return m_bPushed && m_bPressInside; }

 protected:
  void PaintStatusImage(IPainter& painter) override;
  Color CurrentTextColor() const override;

  ImageRef m_normalImage;
  ImageRef m_hotImage;
  ImageRef m_pushedImage;
  ImageRef m_focusedImage;
  ImageRef m_disabledImage;
  Color m_dwHotTextColor;
  Color m_dwPushedTextColor;
  Color m_dwFocusedTextColor;
  bool m_bHot = false;
  bool m_bPushed = false;       // pressed, waiting for the release
  bool m_bPressInside = false;  // the pointer is over the button while pressed
};

}  // namespace ui
