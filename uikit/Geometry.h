// Plain geometry and colour values of the kit. Rectangles are half-open: a point is inside
// when left <= x < right and top <= y < bottom. Coordinates are logical pixels of the
// window's client area (a HiDPI host scales them when it paints).
#pragma once

#include <algorithm>
#include <cstdint>

namespace ui {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Point Center() const { return {left + Width() / 2, top + Height() / 2}; }
  // Shrinks by the four sides of `by` (left, top, right, bottom), as inset and padding do.
  Rect Deflate(const Rect& by) const {
    return {left + by.left, top + by.top, right - by.right, bottom - by.bottom};
  }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Rect Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    if (r.IsEmpty()) {
      return {};
    }
    return r;
  }
  bool operator==(const Rect&) const = default;
};

// A colour as the skin writes it: 0xAARRGGBB.
struct Color {
  std::uint32_t argb = 0;

  double A() const { return ((argb >> 24) & 0xff) / 255.0; }
  double R() const { return ((argb >> 16) & 0xff) / 255.0; }
  double G() const { return ((argb >> 8) & 0xff) / 255.0; }
  double B() const { return (argb & 0xff) / 255.0; }
  bool IsSet() const { return argb != 0; }
  // The same colour made fully opaque.
  Color Opaque() const { return {argb | 0xff000000u}; }
  bool operator==(const Color&) const = default;
};

}  // namespace ui
