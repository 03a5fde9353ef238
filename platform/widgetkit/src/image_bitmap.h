// The pixels of an image asset: a cairo image surface, decoded once and
// shared by every layout and rendering that shows it.
#pragma once

#include <cairo.h>

namespace platform::widgetkit {

class ImageBitmap {
 public:
  explicit ImageBitmap(cairo_surface_t* surface) : surface_(surface) {}
  ~ImageBitmap() { cairo_surface_destroy(surface_); }
  ImageBitmap(const ImageBitmap&) = delete;
  ImageBitmap& operator=(const ImageBitmap&) = delete;

  cairo_surface_t* surface() const { return surface_; }
  int pixelWidth() const { return cairo_image_surface_get_width(surface_); }
  int pixelHeight() const { return cairo_image_surface_get_height(surface_); }

 private:
  cairo_surface_t* surface_;
};

}  // namespace platform::widgetkit
