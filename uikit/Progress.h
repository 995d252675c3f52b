// A horizontal progress bar: background (bkcolor / bkimage, rounded by borderround) and
// the fore image, drawn over the whole bar and cut off at the value's share of the width,
// so the picture does not squeeze as the value grows. Attributes: min, max, value,
// foreimage, inverted (a mirrored skin's bar that is driven with the remainder: its value
// is max - shown + min, and GetShownValue gives the number the bar stands for).
#pragma once

#include "uikit/Label.h"

namespace ui {

class CProgressUI : public CLabelUI {
 public:
  std::wstring_view GetClass() const override { return L"Progress"; }
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;

  int GetMinValue() const { return m_nMin; }
  int GetMaxValue() const { return m_nMax; }
  int GetValue() const { return m_nValue; }
  // Clamped to [min, max].
  void SetValue(int value);
  bool IsInverted() const { return m_bInverted; }
  // What the bar shows a reader: the value, or for an inverted bar min + max - value.
  int GetShownValue() const { return m_bInverted ? m_nMin + m_nMax - m_nValue : m_nValue; }
  void SetForeImage(const std::wstring& image);
  // The part of the bar the fore image covers at the current value.
  Rect GetFillRect() const;

 protected:
  void PaintStatusImage(IPainter& painter) override;

 private:
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  bool m_bInverted = false;
  ImageRef m_foreImage;
};

}  // namespace ui
