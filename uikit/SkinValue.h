// Parsers for the attribute values of the skin files. They never throw: a malformed value
// gives the fallback, so a damaged skin degrades instead of stopping the window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/Geometry.h"

namespace ui {

// "#AARRGGBB", "#RRGGBB" (opaque) or "0xAARRGGBB". Empty when malformed.
std::optional<Color> ParseColor(std::wstring_view text);
// "l,t,r,b"; missing numbers count as 0.
Rect ParseRect(std::wstring_view text);
// "cx,cy".
Size ParseSize(std::wstring_view text);
// "true" (any case) is true, everything else false.
bool ParseBool(std::wstring_view text);
// A decimal integer with optional sign, read like _wtoi: leading blanks skipped, reading
// stops at the first non-digit, nothing readable gives 0; values saturate at the int range.
int ParseInt(std::wstring_view text);

// Image reference of an image attribute: either a bare file name or a list of
// key='value' pairs (file, dest, source, corner). "\" in file names is read as "/".
struct ImageRef {
  std::wstring file;
  std::optional<Rect> dest;    // relative to the control's top-left corner
  std::optional<Rect> source;  // part of the image to draw
  Rect corner;                 // nine-patch borders kept unscaled
  bool IsEmpty() const { return file.empty(); }
};
ImageRef ParseImageRef(std::wstring_view text);

}  // namespace ui
