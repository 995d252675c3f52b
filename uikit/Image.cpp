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
  if (reader->bytes.size() - reader->offset < length) {
    return CAIRO_STATUS_READ_ERROR;
  }
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Image::Image(cairo_surface_t* surface)
    : m_surface(surface),
      m_size{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)} {}

Image::~Image() {
  cairo_surface_destroy(m_surface);
}

std::shared_ptr<const Image> Image::FromPng(std::span<const std::uint8_t> bytes) {
  PngReader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&ReadChunk, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::shared_ptr<const Image>(new Image(surface));
}

}  // namespace ui
