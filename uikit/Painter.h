// What the controls draw with. Controls paint in client coordinates (units of the skin)
// through this interface only; CairoPainter implements it for the GTK host and the
// off-screen host, on a surface whose device scale is the window's scale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uikit/Geometry.h"
#include "uikit/Image.h"

namespace ui {

// A font of the skin. Sizes are pixels.
struct FontSpec {
  std::wstring family = L"Segoe UI";
  int size = 12;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// Text placement flags (combinable).
enum TextFormat : unsigned {
  kTextLeft = 0,
  kTextCenter = 1u << 0,
  kTextRight = 1u << 1,
  kTextTop = 0,
  kTextVCenter = 1u << 2,
  kTextBottom = 1u << 3,
  kTextSingleLine = 1u << 4,  // no wrapping; too long text ends in an ellipsis
  kTextWordBreak = 1u << 5,   // wraps at the rectangle's width
};

struct TextStyle {
  FontSpec font;
  Color color{0xff000000u};
  unsigned format = kTextLeft | kTextVCenter | kTextSingleLine;
  bool markup = false;  // interpret the {c #RRGGBB} ... markup (TextMarkup.h)
};

class IPainter {
 public:
  virtual ~IPainter() = default;

  // Rounded corners when rx, ry > 0. Colours are drawn with their alpha.
  virtual void FillRect(const Rect& rect, Color color, int rx = 0, int ry = 0) = 0;
  // A border of `width` pixels inside `rect`.
  virtual void StrokeRect(const Rect& rect, int width, Color color, int rx = 0, int ry = 0) = 0;
  // Scales `source` (the whole image when absent) into `dest`. `corner` keeps that many
  // pixels of each edge unscaled (nine-patch). `source` and `corner` count in units of the
  // skin, which are Image::Scale() pixels of the picture each.
  virtual void DrawImage(const Image& image, const Rect& dest, const std::optional<Rect>& source,
                         const Rect& corner) = 0;
  // Text in logical order; the painter applies bidi and shaping. The horizontal flags place
  // the text absolutely (left means the rectangle's left edge, also for right-to-left text).
  virtual void DrawText(std::wstring_view text, const Rect& rect, const TextStyle& style) = 0;
  // Clipping nests; every PushClip is matched by a PopClip.
  virtual void PushClip(const Rect& rect, int rx = 0, int ry = 0) = 0;
  virtual void PopClip() = 0;
};

}  // namespace ui
