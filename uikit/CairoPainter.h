// IPainter over a Cairo context, with Pango for text (shaping, bidi, font fallback through
// fontconfig). The context's current transformation is kept, so a host that paints on a
// surface with a device scale (HiDPI) gets sharp text and vectors.
#pragma once

#include <string>
#include <vector>

#include "uikit/Painter.h"

typedef struct _cairo cairo_t;

namespace ui {

class CairoPainter : public IPainter {
 public:
  // `cr` is borrowed for the painter's lifetime. `language` (a BCP 47 tag such as "ja",
  // may be empty) picks the regional glyph forms of CJK text.
  CairoPainter(cairo_t* cr, std::string language);
  ~CairoPainter() override;

  void FillRect(const Rect& rect, Color color, int rx, int ry) override;
  void StrokeRect(const Rect& rect, int width, Color color, int rx, int ry) override;
  void DrawImage(const Image& image, const Rect& dest, const std::optional<Rect>& source,
                 const Rect& corner) override;
  void DrawText(std::wstring_view text, const Rect& rect, const TextStyle& style) override;
  void PushClip(const Rect& rect, int rx, int ry) override;
  void PopClip() override;

  // The Pango font family list used for a skin family: the family itself, then Noto Sans,
  // then the faces made for `language` (a BCP 47 tag: "Noto Sans CJK JP" for "ja", ...), so
  // that characters shared between scripts take their regional forms. "X Semibold" becomes
  // family "X" at semi-bold weight.
  static std::string FamilyList(const std::wstring& family, const std::string& language,
                                int* weight);

  // Text that does not fit its rectangle (one line: wider or taller than it; wrapped: taller)
  // is drawn up to kMaxFontShrink pixels smaller, never below kMinShrunkFontSize; what still
  // does not fit is cut (an ellipsis for one line).
  static constexpr int kMaxFontShrink = 2;
  static constexpr int kMinShrunkFontSize = 11;
  struct TextFit {
    int fontSize = 0;  // the size the text is drawn at
    bool fits = false;
    Size size;  // the laid-out text at that size
  };
  static TextFit FitText(std::wstring_view text, Size box, const TextStyle& style,
                         const std::string& language);
  // The font families that draw `text`, one entry per run in visual order.
  static std::vector<std::string> FontFamilies(std::wstring_view text, const TextStyle& style,
                                               const std::string& language);

  // The unbounded size of a text in a style, and how many of its characters no installed
  // font can show (0 when every glyph is present).
  struct TextMetrics {
    Size size;
    int unknownGlyphs = 0;
  };
  static TextMetrics MeasureText(std::wstring_view text, const TextStyle& style,
                                 const std::string& language);

 private:
  cairo_t* m_cr;
  std::string m_language;
  int m_clipDepth = 0;
};

}  // namespace ui
