/*
 * Decodes PNG bytes held in memory into Cairo image surfaces wrapped by Image. FromPng first uses
 * PngSize to read the declared size from the header alone and refuses oversized pictures. It then
 * streams the bytes to Cairo through a PngReader cursor that ReadChunk advances.
 */
#include "uikit/Image.h"

#include <cairo.h>

#include <cstring>

namespace ui {
namespace {

struct PngReader {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

cairo_status_t ReadChunk(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // Comparing the bytes left, rather than offset + length, cannot overflow. A short read fails the
  // whole decode.
  if (reader->bytes.size() - reader->offset < length) {
    return CAIRO_STATUS_READ_ERROR;
  }
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Image::Image(cairo_surface_t* surface, int scale)
    : m_surface(surface),
      m_size{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)},
      m_scale(scale) {}

Image::~Image() {
  cairo_surface_destroy(m_surface);
}

std::optional<Size> Image::PngSize(std::span<const std::uint8_t> bytes) {
  // The signature, then the first chunk, IHDR: length 13, type, width, height (big-endian).
  static const std::uint8_t kHead[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                         0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  // 24 bytes cover the 8-byte signature, the IHDR length and type, and the two 4-byte dimensions.
  if (bytes.size() < 24 || std::memcmp(bytes.data(), kHead, sizeof kHead) != 0) {
    return std::nullopt;
  }
  const auto get = [&bytes](std::size_t at) {
    // Big-endian: the bytes 00 00 01 00 at offset 16 give a width of 256.
    return static_cast<std::uint32_t>(bytes[at]) << 24 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const std::uint32_t width = get(16);
  const std::uint32_t height = get(20);
  // The format allows 2^31 - 1 at most in each direction.
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
    return std::nullopt;
  }
  return Size{static_cast<int>(width), static_cast<int>(height)};
}

std::shared_ptr<const Image> Image::FromPng(std::span<const std::uint8_t> bytes,
                                            std::uint64_t maxPixels, int scale) {
  const std::optional<Size> size = PngSize(bytes);
  // The product is taken in 64 bits, so two 31-bit sides cannot overflow. 4096 x 4096 equals
  // kMaxPixels and passes; 4097 x 4096 is refused.
  if (!size || scale < 1 ||
      static_cast<std::uint64_t>(size->cx) * static_cast<std::uint64_t>(size->cy) > maxPixels) {
    return nullptr;
  }
  PngReader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&ReadChunk, &reader);
  // Cairo reports failure through an error surface, not null, and that surface still has to be
  // destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // The Image takes over the surface reference and releases it in its destructor.
  return std::shared_ptr<const Image>(new Image(surface, scale));
}

}  // namespace ui
