#include "uikit/CairoPainter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "platform/TextConvert.h"
#include "uikit/TextMarkup.h"

namespace ui {
namespace {

void SetColor(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.R(), c.G(), c.B(), c.A());
}

void RoundedPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Elliptic corners: draw unit arcs in a scaled space.
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a1, double a2) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a1, a2);
    cairo_restore(cr);
  };
  const double pi = 3.14159265358979323846;
  corner(x + w - rx, y + ry, -pi / 2, 0);
  corner(x + w - rx, y + h - ry, 0, pi / 2);
  corner(x + rx, y + h - ry, pi / 2, pi);
  corner(x + rx, y + ry, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// Draws the `src` part of `surface` (pixels) scaled into `dst`. The part is a surface of its
// own, padded at its edges, so scaling never blends in the pixels around it (the other
// patches of a nine-patch, the rest of a picture).
void DrawPart(cairo_t* cr, cairo_surface_t* surface, const Rect& src, const Rect& dst) {
  if (src.IsEmpty() || dst.IsEmpty()) {
    return;
  }
  cairo_surface_t* part =
      cairo_surface_create_for_rectangle(surface, src.left, src.top, src.Width(), src.Height());
  cairo_save(cr);
  cairo_rectangle(cr, dst.left, dst.top, dst.Width(), dst.Height());
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, static_cast<double>(dst.Width()) / src.Width(),
              static_cast<double>(dst.Height()) / src.Height());
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(part);
}

struct LayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};

}  // namespace

CairoPainter::CairoPainter(cairo_t* cr, std::string language)
    : m_cr(cr), m_language(std::move(language)) {
  cairo_save(m_cr);
}

CairoPainter::~CairoPainter() {
  while (m_clipDepth > 0) {
    PopClip();
  }
  cairo_restore(m_cr);
}

void CairoPainter::FillRect(const Rect& rect, Color color, int rx, int ry) {
  if (rect.IsEmpty()) {
    return;
  }
  RoundedPath(m_cr, rect.left, rect.top, rect.Width(), rect.Height(), rx, ry);
  SetColor(m_cr, color);
  cairo_fill(m_cr);
}

void CairoPainter::StrokeRect(const Rect& rect, int width, Color color, int rx, int ry) {
  if (rect.IsEmpty() || width <= 0) {
    return;
  }
  const double half = width / 2.0;
  RoundedPath(m_cr, rect.left + half, rect.top + half, rect.Width() - width, rect.Height() - width,
              std::max(0.0, rx - half), std::max(0.0, ry - half));
  cairo_set_line_width(m_cr, width);
  SetColor(m_cr, color);
  cairo_stroke(m_cr);
}

void CairoPainter::DrawImage(const Image& image, const Rect& dest,
                             const std::optional<Rect>& source, const Rect& corner) {
  // `source` and `corner` are in units of the skin; a picture of scale k has k pixels for
  // each of them.
  const int k = image.Scale();
  const Rect whole{0, 0, image.Width() / k, image.Height() / k};
  const Rect part = source.value_or(whole).Intersect(whole);
  const Rect src{part.left * k, part.top * k, part.right * k, part.bottom * k};
  cairo_surface_t* s = image.Surface();
  if (corner == Rect{}) {
    DrawPart(m_cr, s, src, dest);
    return;
  }
  // Nine-patch: the corners keep their size, the edges stretch along one axis.
  const int sx[4] = {src.left, src.left + corner.left * k, src.right - corner.right * k, src.right};
  const int sy[4] = {src.top, src.top + corner.top * k, src.bottom - corner.bottom * k, src.bottom};
  const int dx[4] = {dest.left, dest.left + corner.left, dest.right - corner.right, dest.right};
  const int dy[4] = {dest.top, dest.top + corner.top, dest.bottom - corner.bottom, dest.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      DrawPart(m_cr, s, {sx[col], sy[row], sx[col + 1], sy[row + 1]},
               {dx[col], dy[row], dx[col + 1], dy[row + 1]});
    }
  }
}

namespace {

// The faces made for a language's script. Han characters are shared by Chinese, Japanese
// and Korean but drawn differently in each, and fontconfig's choice for a bare language
// is any face that covers it (often a Chinese one for Japanese).
const char* LanguageFaces(const std::string& language) {
  std::string tag;
  for (const char c : language) {
    tag.push_back(c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  static const struct {
    const char* tag;  // matches itself and its sub-tags ("zh" also "zh-cn")
    const char* faces;
  } kFaces[] = {{"ja", "Noto Sans CJK JP"},
                {"ko", "Noto Sans CJK KR"},
                {"zh-tw", "Noto Sans CJK TC"},
                {"zh-hant", "Noto Sans CJK TC"},
                {"zh-hk", "Noto Sans CJK HK"},
                {"zh-mo", "Noto Sans CJK HK"},
                {"zh", "Noto Sans CJK SC"},
                {"th", "Noto Sans Thai UI,Noto Sans Thai"},
                {"ar", "Noto Sans Arabic UI,Noto Naskh Arabic UI"}};
  for (const auto& f : kFaces) {
    const std::string prefix = f.tag;
    if (tag == prefix || tag.starts_with(prefix + "-")) {
      return f.faces;
    }
  }
  return nullptr;
}

}  // namespace

std::string CairoPainter::FamilyList(const std::wstring& family, const std::string& language,
                                     int* weight) {
  std::string name = platform::WideToUtf8(family);
  int w = PANGO_WEIGHT_NORMAL;
  static const struct {
    const char* suffix;
    int weight;
  } kWeights[] = {{" Semibold", PANGO_WEIGHT_SEMIBOLD},
                  {" SemiBold", PANGO_WEIGHT_SEMIBOLD},
                  {" Light", PANGO_WEIGHT_LIGHT},
                  {" Bold", PANGO_WEIGHT_BOLD},
                  {" Black", PANGO_WEIGHT_HEAVY}};
  for (const auto& k : kWeights) {
    const std::string suffix = k.suffix;
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.resize(name.size() - suffix.size());
      w = k.weight;
      break;
    }
  }
  if (weight != nullptr) {
    *weight = w;
  }
  // Noto Sans makes the Latin face predictable when the skin's family is not installed;
  // the language's own faces come next, and fontconfig finds the rest per glyph.
  std::string list = name.empty() ? "Noto Sans" : name + ",Noto Sans";
  if (const char* faces = LanguageFaces(language)) {
    list += std::string(",") + faces;
  }
  return list + ",sans-serif";
}

namespace {

// A layout of `text` in `style`. `width` < 0 lays the text out unbounded (measuring);
// otherwise it wraps or ends in an ellipsis at that width, aligned absolutely.
std::unique_ptr<PangoLayout, LayoutDeleter> BuildLayout(cairo_t* cr, std::wstring_view text,
                                                        int width, const TextStyle& style,
                                                        const std::string& language) {
  std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cr));
  PangoLayout* l = layout.get();

  int weight = PANGO_WEIGHT_NORMAL;
  const std::string families = CairoPainter::FamilyList(style.font.family, language, &weight);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, families.c_str());
  pango_font_description_set_absolute_size(font, style.font.size * PANGO_SCALE);
  pango_font_description_set_weight(
      font, static_cast<PangoWeight>(style.font.bold ? PANGO_WEIGHT_BOLD : weight));
  pango_font_description_set_style(font,
                                   style.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(l, font);
  pango_font_description_free(font);

  PangoAttrList* attrs = pango_attr_list_new();
  std::string utf8;
  if (style.markup) {
    MarkupText parsed = ParseMarkup(text);
    utf8 = std::move(parsed.text);
    for (const MarkupRun& run : parsed.runs) {
      auto add = [&](PangoAttribute* a) {
        a->start_index = static_cast<guint>(run.begin);
        a->end_index = static_cast<guint>(run.end);
        pango_attr_list_insert(attrs, a);
      };
      if (run.color) {
        const Color c = run.color->Opaque();
        add(pango_attr_foreground_new(static_cast<guint16>(c.R() * 65535),
                                      static_cast<guint16>(c.G() * 65535),
                                      static_cast<guint16>(c.B() * 65535)));
      }
      if (run.bold) {
        add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
      }
      if (run.italic) {
        add(pango_attr_style_new(PANGO_STYLE_ITALIC));
      }
      if (run.underline) {
        add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      }
    }
  } else {
    utf8 = platform::WideToUtf8(text);
  }
  if (style.font.underline) {
    pango_attr_list_insert_before(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  }
  if (!language.empty()) {
    pango_attr_list_insert_before(
        attrs, pango_attr_language_new(pango_language_from_string(language.c_str())));
  }
  pango_layout_set_text(l, utf8.c_str(), static_cast<int>(utf8.size()));
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);
  if (width < 0) {
    return layout;
  }

  pango_layout_set_width(l, width * PANGO_SCALE);
  if (style.format & kTextWordBreak) {
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_single_paragraph_mode(l, TRUE);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
  }
  // Pango swaps left and right for paragraphs that run right to left; the skin's alignment
  // is absolute, so swap back.
  PangoLayoutLine* first = pango_layout_get_line_readonly(l, 0);
  const bool rtl =
      first != nullptr && pango_layout_line_get_resolved_direction(first) == PANGO_DIRECTION_RTL;
  PangoAlignment align = PANGO_ALIGN_LEFT;
  if (style.format & kTextCenter) {
    align = PANGO_ALIGN_CENTER;
  } else if (style.format & kTextRight) {
    align = rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
  } else {
    align = rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  }
  pango_layout_set_alignment(l, align);
  return layout;
}

// Where the top of a laid-out text of `height` goes in a box of `boxHeight`, relative to the
// box's top.
double TextTop(unsigned format, int boxHeight, int height) {
  if (format & kTextVCenter) {
    return (boxHeight - height) / 2.0;
  }
  if (format & kTextBottom) {
    return boxHeight - height;
  }
  return 0;
}

struct FittedLayout {
  std::unique_ptr<PangoLayout, LayoutDeleter> layout;
  CairoPainter::TextFit fit;
};

// The layout of `text` in `box` at the largest size the shrink rule allows that fits, or at
// the smallest allowed size when none fits. A text fits when nothing of it is ellipsized and
// its ink, placed as DrawText places it, stays inside the box (line spacing may overhang).
FittedLayout FitLayout(cairo_t* cr, std::wstring_view text, Size box, const TextStyle& style,
                       const std::string& language) {
  const int full = style.font.size;
  const int smallest =
      full <= CairoPainter::kMinShrunkFontSize
          ? full
          : std::max(CairoPainter::kMinShrunkFontSize, full - CairoPainter::kMaxFontShrink);
  TextStyle sized = style;
  for (int size = full;; --size) {
    sized.font.size = size;
    FittedLayout out{BuildLayout(cr, text, std::max(0, box.cx), sized, language), {}};
    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(out.layout.get(), &ink, &logical);
    const double top = TextTop(style.format, box.cy, logical.height);
    const bool inside = top + ink.y >= 0 && top + ink.y + ink.height <= box.cy;
    out.fit = {size,
               inside && !pango_layout_is_ellipsized(out.layout.get()),
               {logical.width, logical.height}};
    if (out.fit.fits || size <= smallest) {
      return out;
    }
  }
}

// A context on a tiny image surface, for measuring.
struct MeasureContext {
  MeasureContext()
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr(cairo_create(surface)) {}
  ~MeasureContext() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  MeasureContext(const MeasureContext&) = delete;
  MeasureContext& operator=(const MeasureContext&) = delete;
  cairo_surface_t* surface;
  cairo_t* cr;
};

}  // namespace

void CairoPainter::DrawText(std::wstring_view text, const Rect& rect, const TextStyle& style) {
  if (text.empty() || rect.IsEmpty()) {
    return;
  }
  const FittedLayout fitted =
      FitLayout(m_cr, text, {rect.Width(), rect.Height()}, style, m_language);
  const double y = rect.top + TextTop(style.format, rect.Height(), fitted.fit.size.cy);
  cairo_save(m_cr);
  cairo_rectangle(m_cr, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_clip(m_cr);
  SetColor(m_cr, style.color);
  cairo_move_to(m_cr, rect.left, y);
  pango_cairo_show_layout(m_cr, fitted.layout.get());
  cairo_restore(m_cr);
}

CairoPainter::TextMetrics CairoPainter::MeasureText(std::wstring_view text, const TextStyle& style,
                                                    const std::string& language) {
  MeasureContext context;
  auto layout = BuildLayout(context.cr, text, -1, style, language);
  TextMetrics metrics;
  pango_layout_get_pixel_size(layout.get(), &metrics.size.cx, &metrics.size.cy);
  metrics.unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout.get());
  return metrics;
}

CairoPainter::TextFit CairoPainter::FitText(std::wstring_view text, Size box,
                                            const TextStyle& style, const std::string& language) {
  if (text.empty()) {
    return {style.font.size, true, {}};
  }
  MeasureContext context;
  return FitLayout(context.cr, text, box, style, language).fit;
}

std::vector<std::string> CairoPainter::FontFamilies(std::wstring_view text, const TextStyle& style,
                                                    const std::string& language) {
  MeasureContext context;
  auto layout = BuildLayout(context.cr, text, -1, style, language);
  std::vector<std::string> families;
  PangoLayoutIter* it = pango_layout_get_iter(layout.get());
  do {
    if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it)) {
      PangoFontDescription* font = pango_font_describe(run->item->analysis.font);
      const char* family = pango_font_description_get_family(font);
      families.emplace_back(family != nullptr ? family : "");
      pango_font_description_free(font);
    }
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return families;
}

void CairoPainter::PushClip(const Rect& rect, int rx, int ry) {
  cairo_save(m_cr);
  RoundedPath(m_cr, rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()), rx,
              ry);
  cairo_clip(m_cr);
  ++m_clipDepth;
}

void CairoPainter::PopClip() {
  if (m_clipDepth == 0) {
    return;
  }
  cairo_restore(m_cr);
  --m_clipDepth;
}

}  // namespace ui
