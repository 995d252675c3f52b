// Draws every image of the setup's skin (dark navy and violet theme) with Cairo and
// Pango, each at its size ("logo.png") and at twice it ("logo@2x.png", for windows at
// scale 2). The PNGs are committed under skin/img/, so a build never runs this; run it after
// changing a picture:
//   cmake --build build --target skin-art      (writes into skin/img/)
//   vexmora-skin-art OUTPUT_FOLDER
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};
// Splits 0xRRGGBB into three fractions. Hex(0x6C4DF6) gives 108/255 ≈ 0.42, 77/255 ≈ 0.30 and
// 246/255 ≈ 0.96.
constexpr Rgb Hex(unsigned v) {
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

// The theme.
constexpr Rgb kNavyDeep = Hex(0x07051F);
constexpr Rgb kNavy = Hex(0x0E0A3A);
constexpr Rgb kIndigo = Hex(0x1B1260);
constexpr Rgb kViolet = Hex(0x6C4DF6);
constexpr Rgb kVioletLight = Hex(0x8F72FF);
constexpr Rgb kLilac = Hex(0x9966FF);
constexpr Rgb kGlow = Hex(0xB79CFF);
constexpr Rgb kMist = Hex(0xC9C5EE);
constexpr Rgb kWhite = Hex(0xFFFFFF);

// Set once by main before any picture is drawn. Image counts each PNG it cannot write in
// g_failures, and main turns any count above zero into exit status 1.
std::string g_folder;
int g_failures = 0;

void Source(cairo_t* cr, Rgb c, double a = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}
void Stop(cairo_pattern_t* p, double offset, Rgb c, double a = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, offset, c.r, c.g, c.b, a);
}

// The radius is clamped to half the shorter side, so a 42-high pill with radius 19 gets full
// semicircular ends. The sub-path starts fresh, so no line joins it to the current point. The four
// quarter arcs run clockwise from the top-right corner.
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// The radial gradient is painted, not filled, so it covers the whole current clip. The colour is
// at alpha `a` at the centre, falls to 45% of it at 0.45 of the radius, and fades to nothing at
// the edge.
void Glow(cairo_t* cr, double x, double y, double radius, Rgb c, double a) {
  cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, radius);
  Stop(p, 0, c, a);
  Stop(p, 0.45, c, a * 0.45);
  Stop(p, 1, c, 0);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

// A small deterministic generator, so the pictures are the same on every run.
struct Random {
  unsigned state;
  // A linear congruential step modulo 2^32, done by unsigned overflow. The top 24 bits are divided
  // by 2^24, giving a value in [0, 1).
  double Next() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / static_cast<double>(1u << 24);
  }
};

// Each star draws four values in the order x, y, radius, alpha. Changing the count, the seed or
// that order moves every star after the change. Radii run from 0.35 to 1.25, and alphas from 25%
// to 100% of maxAlpha. Every fifth star takes the glow colour.
void Stars(cairo_t* cr, double w, double h, int count, unsigned seed, double maxAlpha) {
  Random rnd{seed};
  for (int i = 0; i < count; ++i) {
    const double x = rnd.Next() * w;
    const double y = rnd.Next() * h;
    const double r = 0.35 + rnd.Next() * 0.9;
    const double a = maxAlpha * (0.25 + 0.75 * rnd.Next());
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    Source(cr, i % 5 == 0 ? kGlow : kWhite, a);
    cairo_fill(cr);
  }
}

// The layout is measured so that `y` is the vertical middle of the text, and `x` is its left edge
// or, with `centre`, its middle. The font description can be freed at once because the layout
// keeps its own copy.
void Text(cairo_t* cr, const char* text, const char* font, double x, double y, Rgb c,
          double a = 1.0, bool centre = false) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text, -1);
  int tw = 0;
  int th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  cairo_move_to(cr, centre ? x - tw / 2.0 : x, y - th / 2.0);
  Source(cr, c, a);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// Draws one picture twice: `name` at its size, and "<name>@2x.png" at twice the size for
// windows at scale 2, from the same drawing code in a space scaled by two (so lines, text
// and gradients are drawn at full density, not enlarged).
void Image(const char* name, int w, int h, const std::function<void(cairo_t*)>& draw) {
  std::string file = name;
  const std::string base = file.substr(0, file.size() - 4);  // every name ends in ".png"
  for (const int scale : {1, 2}) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
    cairo_t* cr = cairo_create(s);
    // The drawing code always works in 1x coordinates. At scale 2 the 89 x 129 logo becomes a 178
    // x 258 surface with no change to ProductLogo.
    cairo_scale(cr, scale, scale);
    draw(cr);
    // The context is destroyed before the surface is written, so all drawing is finished first.
    cairo_destroy(cr);
    const std::string path = g_folder + "/" + (scale == 1 ? file : base + "@2x.png");
    // A failed write is reported and counted, and the remaining pictures are still drawn.
    if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      ++g_failures;
    }
    cairo_surface_destroy(s);
  }
}

// The brand mark: a faceted violet gem with a light "V" cut.
void BrandMark(cairo_t* cr, double cx, double cy, double size) {
  const double r = size / 2;
  // Five points make the gem outline: the top, two shoulders at 0.3 r above the centre, and two
  // base corners. In left_logo the size is 22, so r = 11 and the stroke below is 2.42 wide.
  cairo_move_to(cr, cx, cy - r);
  cairo_line_to(cr, cx + r * 0.92, cy - r * 0.3);
  cairo_line_to(cr, cx + r * 0.6, cy + r * 0.85);
  cairo_line_to(cr, cx - r * 0.6, cy + r * 0.85);
  cairo_line_to(cr, cx - r * 0.92, cy - r * 0.3);
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
  Stop(p, 0, kGlow);
  Stop(p, 0.5, kViolet);
  Stop(p, 1, Hex(0x3B22B8));
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_move_to(cr, cx - r * 0.45, cy - r * 0.25);
  cairo_line_to(cr, cx, cy + r * 0.5);
  cairo_line_to(cr, cx + r * 0.45, cy - r * 0.25);
  cairo_set_line_width(cr, size * 0.11);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  Source(cr, kWhite, 0.95);
  cairo_stroke(cr);
}

// A crescent moon: a disc with a smaller disc cut away.
void Crescent(cairo_t* cr, double cx, double cy, double r, Rgb c, double a) {
  // The group keeps the CLEAR operator inside it. Only the freshly drawn disc is cut away, not the
  // picture underneath, and the group is then painted over the picture as one layer.
  cairo_push_group(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  Source(cr, c, a);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  // The cut disc sits up and to the right, with radius 0.86 r, leaving the lit edge on the lower
  // left.
  cairo_arc(cr, cx + r * 0.42, cy - r * 0.3, r * 0.86, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}

void Sparkle(cairo_t* cr, double x, double y, double r, double a) {
  cairo_move_to(cr, x, y - r);
  // Each side is a curve whose two control points sit at 0.12 r from the centre. This pulls the
  // sides inward into a thin four-pointed star.
  cairo_curve_to(cr, x + r * 0.12, y - r * 0.12, x + r * 0.12, y - r * 0.12, x + r, y);
  cairo_curve_to(cr, x + r * 0.12, y + r * 0.12, x + r * 0.12, y + r * 0.12, x, y + r);
  cairo_curve_to(cr, x - r * 0.12, y + r * 0.12, x - r * 0.12, y + r * 0.12, x - r, y);
  cairo_curve_to(cr, x - r * 0.12, y - r * 0.12, x - r * 0.12, y - r * 0.12, x, y - r);
  Source(cr, kWhite, a);
  cairo_fill(cr);
}

void Background(cairo_t* cr) {
  const double w = 650;
  const double h = 400;
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  Stop(p, 0, Hex(0x0B0833));
  Stop(p, 0.55, kNavy);
  Stop(p, 1, kNavyDeep);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  Glow(cr, 325, 150, 280, kViolet, 0.42);
  Glow(cr, 610, 30, 220, Hex(0xA23CF0), 0.20);
  Glow(cr, 40, 390, 240, Hex(0x2F55FF), 0.16);
  Stars(cr, w, h, 130, 7u, 0.55);
  // Orbits around the product logo (centre at y 146 of the picture).
  cairo_save(cr);
  cairo_translate(cr, 325, 146);
  // Four ellipses with radii 150, 208, 266 and 324 are squashed to 36% of their height. Their
  // alpha falls from 0.10 by 0.02 each, down to 0.04.
  for (int i = 0; i < 4; ++i) {
    cairo_save(cr);
    cairo_scale(cr, 1.0, 0.36);
    cairo_arc(cr, 0, 0, 150 + i * 58, 0, 2 * kPi);
    // The path is built in the squashed space, but the stroke comes after restore. That keeps the
    // 1-pixel line even all round instead of thinner at the top and bottom.
    cairo_restore(cr);
    cairo_set_line_width(cr, 1.0);
    Source(cr, kGlow, 0.10 - i * 0.02);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // A calmer, darker band under the buttons for the licence line.
  p = cairo_pattern_create_linear(0, 300, 0, h);
  Stop(p, 0, kNavyDeep, 0);
  Stop(p, 1, kNavyDeep, 0.75);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

void Banner(cairo_t* cr) {
  const double w = 650;
  const double h = 290;
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
  Stop(p, 0, Hex(0x0A0730));
  Stop(p, 0.55, kIndigo);
  Stop(p, 1, Hex(0x3A1A8C));
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  Glow(cr, 470, 110, 260, kLilac, 0.35);
  Glow(cr, 90, 40, 200, Hex(0x2F55FF), 0.18);
  // Stars only reach 80% of the height, 232 pixels, since the hills cover the rest.
  Stars(cr, w, h * 0.8, 150, 23u, 0.7);
  Glow(cr, 470, 110, 90, kWhite, 0.18);
  Crescent(cr, 470, 110, 62, Hex(0xF3EEFF), 0.97);
  Sparkle(cr, 380, 58, 9, 0.9);
  Sparkle(cr, 560, 176, 6, 0.8);
  Sparkle(cr, 148, 92, 7, 0.7);
  // Layered hills, lightest at the back.
  const struct {
    double base, amp, phase;
    Rgb color;
    double alpha;
  } hills[] = {{200, 22, 0.3, Hex(0x4B2FB8), 0.55},
               {226, 18, 1.7, Hex(0x2E1C85), 0.8},
               {254, 14, 3.1, Hex(0x150E4A), 1.0}};
  for (const auto& hill : hills) {
    cairo_move_to(cr, 0, h);
    // Each hill edge is sampled every 5 pixels as two summed sines, a broad one over x/95 and a
    // smaller one over x/37. The phase offsets keep the three hills from lining up.
    for (int x = 0; x <= 650; x += 5) {
      const double y = hill.base - hill.amp * std::sin(x / 95.0 + hill.phase) -
                       hill.amp * 0.45 * std::sin(x / 37.0 + hill.phase * 2);
      cairo_line_to(cr, x, y);
    }
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    Source(cr, hill.color, hill.alpha);
    cairo_fill(cr);
  }
  // Soft fade at the bottom where the dots sit.
  p = cairo_pattern_create_linear(0, 240, 0, h);
  Stop(p, 0, kNavyDeep, 0);
  Stop(p, 1, kNavyDeep, 0.6);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

void ProductLogo(cairo_t* cr) {
  // The app tile, 80 x 80, with the product name under it.
  const double x = 4.5;
  const double y = 4;
  const double s = 80;
  cairo_save(cr);
  // The shadow is the same tile moved 2 pixels down in 35% black, drawn before the tile.
  RoundRect(cr, x, y + 2, s, s, 22);
  Source(cr, Hex(0x000000), 0.35);
  cairo_fill(cr);
  cairo_restore(cr);
  RoundRect(cr, x, y, s, s, 22);
  cairo_pattern_t* p = cairo_pattern_create_linear(x, y, x + s, y + s);
  Stop(p, 0, kVioletLight);
  Stop(p, 0.55, kViolet);
  Stop(p, 1, Hex(0x2B1A8F));
  cairo_set_source(cr, p);
  // The path is kept after filling so the same outline gets the faint white border.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1);
  Source(cr, kWhite, 0.25);
  cairo_stroke(cr);
  cairo_save(cr);
  RoundRect(cr, x, y, s, s, 22);
  // Clipping to the tile keeps the glow, moon and sparkles inside the rounded corners.
  cairo_clip(cr);
  Glow(cr, x + 30, y + 26, 50, kWhite, 0.25);
  Crescent(cr, x + 38, y + 42, 22, kWhite, 0.96);
  Sparkle(cr, x + 58, y + 24, 6, 0.95);
  Sparkle(cr, x + 62, y + 52, 3.5, 0.8);
  cairo_restore(cr);
  // The x of 44.5 is the tile's centre, 4.5 + 80 / 2, so the name is centred under it.
  Text(cr, "Voxalune", "Noto Sans SemiBold 11.5", 44.5, 107, kWhite, 1.0, true);
}

void PillButton(cairo_t* cr, double w, double h, Rgb from, Rgb to, double glow, bool pressed) {
  // The hover ring is stroked inset by 1, around the pill, which is inset by 2, so the ring stays
  // inside the image.
  if (glow > 0) {
    RoundRect(cr, 1, 1, w - 2, h - 2, h / 2 - 1);
    Source(cr, kLilac, glow);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  RoundRect(cr, 2, 2, w - 4, h - 4, (h - 4) / 2);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
  Stop(p, 0, from);
  Stop(p, 1, to);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Top sheen, inside the pill.
  cairo_save(cr);
  RoundRect(cr, 2, 2, w - 4, h - 4, (h - 4) / 2);
  cairo_clip(cr);
  // The sheen covers the top half, clipped to the pill. Pressed and disabled buttons get a weaker
  // sheen at 0.05 instead of 0.22.
  p = cairo_pattern_create_linear(0, 2, 0, h / 2);
  Stop(p, 0, kWhite, pressed ? 0.05 : 0.22);
  Stop(p, 1, kWhite, 0);
  cairo_set_source(cr, p);
  cairo_rectangle(cr, 0, 0, w, h / 2);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

void FlatButton(cairo_t* cr, double w, double h, Rgb fill, Rgb border, double borderAlpha) {
  // Half-pixel offsets put the 1-pixel border on pixel boundaries, so it stays sharp.
  RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 6);
  Source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  Source(cr, border, borderAlpha);
  cairo_stroke(cr);
}

void VioletButton(cairo_t* cr, double w, double h) {
  RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 6);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
  Stop(p, 0, kVioletLight);
  Stop(p, 1, kViolet);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Everything is drawn around the centre (7, 7) of a 14-pixel image. The ring is drawn before the
// rotation. With y pointing down, an angle of 0 points the arrow right, kPi points it left and kPi
// / 2 points it down.
void Chevron(cairo_t* cr, double angle, Rgb color) {
  cairo_save(cr);
  cairo_translate(cr, 7, 7);
  cairo_arc(cr, 0, 0, 6.3, 0, 2 * kPi);
  Source(cr, color, 0.35);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_rotate(cr, angle);
  cairo_move_to(cr, -1.2, -2.8);
  cairo_line_to(cr, 1.8, 0);
  cairo_line_to(cr, -1.2, 2.8);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  Source(cr, color);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void Progress(cairo_t* cr, bool rtl) {
  // The gradient runs over the image's full 114-pixel width and is painted over all 52 rows.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 114, 0);
  if (rtl) {
    // The track: in right-to-left the bar's fore part is what is still to come.
    Stop(p, 0, Hex(0xECE9FA));
    Stop(p, 1, Hex(0xE2DDF7));
  } else {
    Stop(p, 0, kViolet);
    Stop(p, 0.6, kLilac);
    Stop(p, 1, kGlow);
  }
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count prints the usage and exits with 2, so no picture is written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  g_folder = argv[1];

  Image("background_image.png", 650, 400, Background);
  Image("default.png", 650, 290, Banner);
  Image("left_logo.png", 108, 32, [](cairo_t* cr) {
    BrandMark(cr, 13, 16, 22);
    Text(cr, "Vexmora", "Noto Sans SemiBold 11.5", 29, 16, kWhite);
  });
  Image("logo.png", 89, 129, ProductLogo);

  Image("minzoom-df.png", 18, 18, [](cairo_t* cr) {
    cairo_move_to(cr, 4.5, 9.5);
    cairo_line_to(cr, 13.5, 9.5);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Source(cr, kMist);
    cairo_stroke(cr);
  });
  Image("minzoom-ho.png", 18, 18, [](cairo_t* cr) {
    RoundRect(cr, 0, 0, 18, 18, 4);
    Source(cr, kWhite, 0.16);
    cairo_fill(cr);
    cairo_move_to(cr, 4.5, 9.5);
    cairo_line_to(cr, 13.5, 9.5);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Source(cr, kWhite);
    cairo_stroke(cr);
  });
  // One glyph is shared by both close images. The hover image paints its red tile first and draws
  // the cross over it in white.
  auto cross = [](cairo_t* cr, Rgb c) {
    cairo_move_to(cr, 5, 5);
    cairo_line_to(cr, 13, 13);
    cairo_move_to(cr, 13, 5);
    cairo_line_to(cr, 5, 13);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Source(cr, c);
    cairo_stroke(cr);
  };
  Image("close-df.png", 18, 18, [&](cairo_t* cr) { cross(cr, kMist); });
  Image("close-ho.png", 18, 18, [&](cairo_t* cr) {
    RoundRect(cr, 0, 0, 18, 18, 4);
    Source(cr, Hex(0xE5484D));
    cairo_fill(cr);
    cross(cr, kWhite);
  });

  Image("button_normal.png", 178, 42,
        [](cairo_t* cr) { PillButton(cr, 178, 42, kVioletLight, kViolet, 0, false); });
  Image("button_hover.png", 178, 42,
        [](cairo_t* cr) { PillButton(cr, 178, 42, Hex(0xA58CFF), Hex(0x7C5FFF), 0.55, false); });
  Image("button_pressing.png", 178, 42,
        [](cairo_t* cr) { PillButton(cr, 178, 42, Hex(0x5B3FE0), Hex(0x4A2FC4), 0, true); });
  Image("button_disable.png", 178, 42,
        [](cairo_t* cr) { PillButton(cr, 178, 42, Hex(0x4A4670), Hex(0x3D3A60), 0, true); });

  Image("checked.png", 14, 14, [](cairo_t* cr) {
    RoundRect(cr, 0, 0, 14, 14, 3.5);
    Source(cr, kVioletLight);
    cairo_fill(cr);
    cairo_move_to(cr, 3.4, 7.2);
    cairo_line_to(cr, 6, 9.8);
    cairo_line_to(cr, 10.8, 4.4);
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    Source(cr, kWhite);
    cairo_stroke(cr);
  });
  Image("unchecked.png", 16, 16, [](cairo_t* cr) {
    RoundRect(cr, 1, 1, 14, 14, 3.5);
    Source(cr, kWhite, 0.06);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    Source(cr, kMist, 0.9);
    cairo_stroke(cr);
  });
  Image("fold.png", 14, 14, [](cairo_t* cr) { Chevron(cr, 0, kMist); });
  Image("fold_rtl.png", 14, 14, [](cairo_t* cr) { Chevron(cr, kPi, kMist); });
  Image("unfold.png", 14, 14, [](cairo_t* cr) { Chevron(cr, kPi / 2, kGlow); });

  Image("browse-df.png", 90, 32,
        [](cairo_t* cr) { FlatButton(cr, 90, 32, Hex(0xE9E6FA), kWhite, 0.6); });
  Image("browse-ho.png", 90, 32, [](cairo_t* cr) { VioletButton(cr, 90, 32); });
  Image("hide-df.png", 90, 32,
        [](cairo_t* cr) { FlatButton(cr, 90, 32, Hex(0xF1EEFD), Hex(0xCFC6F6), 1.0); });
  Image("hide-ho.png", 90, 32, [](cairo_t* cr) { VioletButton(cr, 90, 32); });

  Image("progress.png", 114, 52, [](cairo_t* cr) { Progress(cr, false); });
  Image("progress_rtl.png", 114, 52, [](cairo_t* cr) { Progress(cr, true); });

  Image("banner_normal.png", 18, 18, [](cairo_t* cr) {
    cairo_arc(cr, 9, 9, 8, 0, 2 * kPi);
    Source(cr, kWhite, 0.42);
    cairo_fill(cr);
  });
  Image("banner_selected.png", 18, 18, [](cairo_t* cr) {
    cairo_arc(cr, 9, 9, 8.5, 0, 2 * kPi);
    Source(cr, kWhite);
    cairo_fill(cr);
  });
  // Exits with 1 when any of the pictures could not be written.
  return g_failures == 0 ? 0 : 1;
}
