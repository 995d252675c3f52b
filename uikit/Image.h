// A decoded image (premultiplied ARGB32 held by a Cairo image surface). Shared between
// the image cache and painters; immutable once made. Its scale is how many of its pixels
// make one unit of the skin in each direction: 2 for a picture drawn at twice its size
// ("name@2x.png", PictureScale.h), which the painter places exactly where the picture of
// scale 1 would go.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "uikit/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class Image {
 public:
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The most pixels any image of the kit may have (64 MiB decoded), far above every skin
  // picture and banner.
  static constexpr std::uint64_t kMaxPixels = 16u << 20;

  // The width and height a PNG's header (signature and IHDR chunk) declares, read without
  // decoding anything; nullopt when the bytes do not start like a PNG.
  static std::optional<Size> PngSize(std::span<const std::uint8_t> bytes);

  // Decodes PNG bytes; null when they are not a readable PNG, or when the header declares
  // more than `maxPixels` pixels (refused before anything is decoded or allocated).
  // `scale` (1 or more) is the picture's scale.
  static std::shared_ptr<const Image> FromPng(std::span<const std::uint8_t> bytes,
                                              std::uint64_t maxPixels = kMaxPixels, int scale = 1);

  // In pixels.
  int Width() const { return m_size.cx; }
  int Height() const { return m_size.cy; }
  int Scale() const { return m_scale; }
  cairo_surface_t* Surface() const { return m_surface; }

 private:
  Image(cairo_surface_t* surface, int scale);
  cairo_surface_t* m_surface;
  Size m_size;
  int m_scale;
};

}  // namespace ui
