#include "uikit/PictureScale.h"

namespace ui {

int PictureScaleFor(int windowScale) {
  return windowScale >= 2 ? 2 : 1;
}

std::wstring ScaledPictureName(std::wstring_view name, int scale) {
  std::wstring out(name);
  if (scale <= 1) {
    return out;
  }
  const std::size_t part = name.find_last_of(L"/\\");
  const std::size_t start = part == std::wstring_view::npos ? 0 : part + 1;
  std::size_t dot = name.rfind(L'.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::wstring_view::npos || dot <= start) {
    dot = name.size();
  }
  out.insert(dot, L"@" + std::to_wstring(scale) + L"x");
  return out;
}

}  // namespace ui
