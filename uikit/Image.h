// A decoded image (premultiplied ARGB32 held by a Cairo image surface). Shared between
// the image cache and painters; immutable once made.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "uikit/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class Image {
 public:
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Decodes PNG bytes; null when they are not a readable PNG.
  static std::shared_ptr<const Image> FromPng(std::span<const std::uint8_t> bytes);

  int Width() const { return m_size.cx; }
  int Height() const { return m_size.cy; }
  cairo_surface_t* Surface() const { return m_surface; }

 private:
  explicit Image(cairo_surface_t* surface);
  cairo_surface_t* m_surface;
  Size m_size;
};

}  // namespace ui
