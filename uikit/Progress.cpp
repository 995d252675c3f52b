/*
 * Keeps the bar's value within its range and shows it as the clipped share of the fore image.
 * Every value change passes through SetValue, which clamps and repaints only when the value moves.
 */
#include "uikit/Progress.h"

#include <algorithm>

namespace ui {

void CProgressUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"min") {
    m_nMin = ParseInt(value);
    // The value is clamped against the bounds read so far, so value=150 read before max=200 stays
    // at 100.
    SetValue(m_nValue);
  } else if (name == L"max") {
    m_nMax = ParseInt(value);
    SetValue(m_nValue);
  } else if (name == L"value") {
    SetValue(ParseInt(value));
  } else if (name == L"inverted") {
    m_bInverted = ParseBool(value);
  } else if (name == L"foreimage") {
    SetForeImage(std::wstring(value));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CProgressUI::SetValue(int value) {
  // Ordering the bounds lets a skin with min above max still clamp without breaking std::clamp's
  // precondition that lo is not above hi.
  const int lo = std::min(m_nMin, m_nMax);
  const int hi = std::max(m_nMin, m_nMax);
  const int clamped = std::clamp(value, lo, hi);
  if (clamped != m_nValue) {
    m_nValue = clamped;
    Invalidate();
  }
}

void CProgressUI::SetForeImage(const std::wstring& image) {
  m_foreImage = ParseImageRef(image);
  Invalidate();
}

Rect CProgressUI::GetFillRect() const {
  Rect fill = m_rcItem;
  const long long range = static_cast<long long>(m_nMax) - m_nMin;
  if (range <= 0) {
    fill.right = fill.left;
    return fill;
  }
  const long long done = static_cast<long long>(m_nValue) - m_nMin;
  // Computed in 64 bits so width times progress cannot overflow. Example: width 200, range 0..100
  // and value 25 give right = left + 50.
  fill.right = fill.left + static_cast<int>(m_rcItem.Width() * done / range);
  return fill;
}

void CProgressUI::PaintStatusImage(IPainter& painter) {
  const Rect fill = GetFillRect();
  if (fill.IsEmpty()) {
    return;
  }
  painter.PushClip(fill);
  DrawImageRef(painter, m_foreImage);
  painter.PopClip();
}

}  // namespace ui
