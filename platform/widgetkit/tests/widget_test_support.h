// Fixtures of the widget stand-in's tests: image files made with cairo, and
// reading a PNG back into pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <cairo.h>

namespace widget_test {

// Writes a PNG of the size in pixels, filled with one colour (0xRRGGBB).
inline void WriteSolidPNG(const std::string& path, int width, int height, std::uint32_t rgb) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

struct Pixel {
  int r = 0, g = 0, b = 0, a = 0;
};

// A PNG read back, with its pixels un-premultiplied.
class PNGImage {
 public:
  static std::optional<PNGImage> read(const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return std::nullopt;
    }
    return PNGImage(surface);
  }
  PNGImage(PNGImage&& other) noexcept : surface_(other.surface_) { other.surface_ = nullptr; }
  PNGImage(const PNGImage&) = delete;
  ~PNGImage() {
    if (surface_) cairo_surface_destroy(surface_);
  }

  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  Pixel at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    std::uint32_t v;
    __builtin_memcpy(&v, row + 4 * x, 4);
    Pixel p{int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), int(v >> 24)};
    if (p.a > 0 && p.a < 255) {
      p.r = p.r * 255 / p.a;
      p.g = p.g * 255 / p.a;
      p.b = p.b * 255 / p.a;
    }
    return p;
  }
  // Pixels within the rectangle (in pixels) for which `test` holds.
  template <class Test>
  int count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height(), y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width(), x1); ++x) n += test(at(x, y)) ? 1 : 0;
    return n;
  }

 private:
  explicit PNGImage(cairo_surface_t* surface) : surface_(surface) { cairo_surface_flush(surface_); }
  cairo_surface_t* surface_;
};

}  // namespace widget_test
