/*
 * Maps a label's skin attributes onto its style bits, colours, font and padding, and paints its
 * text. CurrentTextColor picks the colour for the present state. MakeTextStyle joins that colour
 * with the font and format, and PaintText draws inside the padded rectangle.
 */
#include "uikit/Label.h"

#include "uikit/PaintManager.h"

namespace ui {

void CLabelUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"align") {
    // Both horizontal bits are cleared first, so a later align replaces an earlier one. Matching
    // is by substring, and a value containing neither word leaves both bits clear.
    m_uTextStyle &= ~(kTextCenter | kTextRight);
    if (value.find(L"center") != std::wstring_view::npos) {
      m_uTextStyle |= kTextCenter;
    } else if (value.find(L"right") != std::wstring_view::npos) {
      m_uTextStyle |= kTextRight;
    }
    Invalidate();
  } else if (name == L"valign") {
    m_uTextStyle &= ~(kTextVCenter | kTextBottom);
    if (value.find(L"center") != std::wstring_view::npos) {
      m_uTextStyle |= kTextVCenter;
    } else if (value.find(L"bottom") != std::wstring_view::npos) {
      m_uTextStyle |= kTextBottom;
    }
    Invalidate();
  } else if (name == L"wordbreak") {
    if (ParseBool(value)) {
      // Word break and single line stay exclusive: setting one always clears the other.
      m_uTextStyle = (m_uTextStyle & ~kTextSingleLine) | kTextWordBreak;
    } else {
      m_uTextStyle = (m_uTextStyle & ~kTextWordBreak) | kTextSingleLine;
    }
    Invalidate();
  } else if (name == L"font") {
    SetFont(ParseInt(value));
  } else if (name == L"textcolor") {
    // A colour that does not parse becomes the unset colour, so CurrentTextColor falls back to the
    // next choice.
    SetTextColor(ParseColor(value).value_or(Color{}));
  } else if (name == L"disabledtextcolor") {
    m_dwDisabledTextColor = ParseColor(value).value_or(Color{});
    Invalidate();
  } else if (name == L"textpadding") {
    m_rcTextPadding = ParseRect(value);
    Invalidate();
  } else if (name == L"showhtml") {
    SetShowHtml(ParseBool(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CLabelUI::SetTextColor(Color c) {
  m_dwTextColor = c;
  Invalidate();
}

void CLabelUI::SetFont(int id) {
  m_iFont = id;
  Invalidate();
}

void CLabelUI::SetShowHtml(bool on) {
  m_bShowHtml = on;
  Invalidate();
}

Color CLabelUI::CurrentTextColor() const {
  // Fallback order: the disabled colour while disabled, then the label's own colour, then the
  // manager's default, and opaque black when there is no manager.
  if (!m_bEnabled && m_dwDisabledTextColor.IsSet()) {
    return m_dwDisabledTextColor;
  }
  if (m_dwTextColor.IsSet()) {
    return m_dwTextColor;
  }
  return m_pManager != nullptr ? m_pManager->GetDefaultTextColor() : Color{0xff000000u};
}

TextStyle CLabelUI::MakeTextStyle(Color color) const {
  TextStyle style;
  if (m_pManager != nullptr) {
    // Without a manager the style keeps a default-constructed font.
    style.font = m_pManager->GetFont(m_iFont);
  }
  // Opaque keeps the RGB part: 0x00336699 is drawn as 0xff336699.
  style.color = color.Opaque();
  style.format = m_uTextStyle;
  style.markup = m_bShowHtml;
  return style;
}

void CLabelUI::PaintText(IPainter& painter) {
  const std::wstring text = GetText();
  if (text.empty()) {
    return;
  }
  // The text rectangle is the item less its padding: item {0,0,100,30} with padding {4,2,4,2}
  // gives {4,2,96,28}.
  painter.DrawText(text, GetTextRect(), GetCurrentTextStyle());
}

}  // namespace ui
