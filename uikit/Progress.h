// A horizontal progress bar: background (bkcolor / bkimage, rounded by borderround) and
// the fore image, drawn over the whole bar and cut off at the value's share of the width,
// so the picture does not squeeze as the value grows. Attributes: min, max, value,
// foreimage.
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
  void SetForeImage(const std::wstring& image);
  // The part of the bar the fore image covers at the current value.
  Rect GetFillRect() const;

 protected:
  void PaintStatusImage(IPainter& painter) override;

 private:
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  ImageRef m_foreImage;
};

}  // namespace ui
