// Controls that show a text: labels (one line) and texts. Text attributes: font (an id of
// the skin's fonts), textcolor, disabledtextcolor, align / valign, textpadding, showhtml
// (the {c #RRGGBB} markup), wordbreak.
//
// Text colours are drawn opaque: skins write them as #00RRGGBB as often as #FFRRGGBB, and
// a text that the skin shows is never meant to vanish.
#pragma once

#include "uikit/Control.h"

namespace ui {

class CLabelUI : public CControlUI {
 public:
  std::wstring_view GetClass() const override { return L"Label"; }
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;

  void SetTextColor(Color c);
  Color GetTextColor() const { return m_dwTextColor; }
  void SetFont(int id);
  int GetFont() const { return m_iFont; }
  unsigned GetTextStyle() const { return m_uTextStyle; }
  const Rect& GetTextPadding() const { return m_rcTextPadding; }
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool on);
  // What PaintText uses now: the style for the current state and the text's rectangle.
  TextStyle GetCurrentTextStyle() const { return MakeTextStyle(CurrentTextColor()); }
  Rect GetTextRect() const { return m_rcItem.Deflate(m_rcTextPadding); }

 protected:
  void PaintText(IPainter& painter) override;
  // The text colour for the current state; the state is the label's own choice.
  virtual Color CurrentTextColor() const;
  TextStyle MakeTextStyle(Color color) const;

  Color m_dwTextColor;
  Color m_dwDisabledTextColor;
  int m_iFont = -1;
  unsigned m_uTextStyle = kTextLeft | kTextVCenter | kTextSingleLine;
  Rect m_rcTextPadding;
  bool m_bShowHtml = false;
};

// A text block; identical to a label in this kit.
class CTextUI : public CLabelUI {
 public:
  std::wstring_view GetClass() const override { return L"Text"; }
};

}  // namespace ui
