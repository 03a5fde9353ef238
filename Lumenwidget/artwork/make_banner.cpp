// Draws the banner artwork "pet-live-activity-banner": a pet on a hill at
// dusk, 393 × 180 points, written as <name>@1x.png, @2x and @3x into the
// folder given. The build runs it, so the artwork is made, not stored.
//
//   make-banner OUTPUT_FOLDER
#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double kWidth = 393;
constexpr double kHeight = 180;

void Rgb(cairo_t* cr, unsigned rgb, double alpha = 1) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void Stop(cairo_pattern_t* pattern, double at, unsigned rgb, double alpha = 1) {
  cairo_pattern_add_color_stop_rgba(pattern, at, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                    (rgb & 0xFF) / 255.0, alpha);
}

// A hill from the leading edge to the trailing one: its top is two curves
// (start, then control, control, end twice), filled down to the bottom.
void Hill(cairo_t* cr, const std::array<double, 14>& top) {
  cairo_move_to(cr, top[0], top[1]);
  cairo_curve_to(cr, top[2], top[3], top[4], top[5], top[6], top[7]);
  cairo_curve_to(cr, top[8], top[9], top[10], top[11], top[12], top[13]);
  cairo_line_to(cr, kWidth, kHeight);
  cairo_line_to(cr, 0, kHeight);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void Scene(cairo_t* cr) {
  // Sky, from night above to the last light at the horizon.
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kHeight);
  Stop(sky, 0, 0x1E1446);
  Stop(sky, 0.55, 0x7A3E8E);
  Stop(sky, 0.85, 0xF2956B);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);

  // A few stars in the dark part of the sky.
  const double stars[][3] = {{40, 18, 1.2}, {92, 34, 0.9}, {150, 12, 1.1}, {208, 28, 0.8},
                             {252, 10, 1.3}, {350, 22, 1.0}, {376, 46, 0.7}, {120, 52, 0.6}};
  for (const auto& s : stars) {
    Rgb(cr, 0xFFF4D6, 0.9);
    cairo_arc(cr, s[0], s[1], s[2], 0, 2 * M_PI);
    cairo_fill(cr);
  }

  // The setting sun with its glow.
  cairo_pattern_t* glow = cairo_pattern_create_radial(318, 118, 10, 318, 118, 90);
  Stop(glow, 0, 0xFFD98A, 0.8);
  Stop(glow, 1, 0xFFD98A, 0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  Rgb(cr, 0xFFD36E);
  cairo_arc(cr, 318, 118, 30, 0, 2 * M_PI);
  cairo_fill(cr);

  // Hills: a far one, then the near one the pet sits on; the near hill is
  // darkest at the bottom-leading corner, where the banner's text goes.
  Rgb(cr, 0x5B3A7A);
  Hill(cr, {0, 120, 90, 95, 180, 110, 260, 128, 320, 140, 360, 130, kWidth, 124});
  cairo_pattern_t* near = cairo_pattern_create_linear(0, 0, kWidth, 0);
  Stop(near, 0, 0x1B1733);
  Stop(near, 1, 0x3A2C5C);
  cairo_set_source(cr, near);
  Hill(cr, {0, 132, 120, 128, 220, 150, 290, 146, 340, 143, 370, 150, kWidth, 148});
  cairo_pattern_destroy(near);

  // The pet: a round body, two ears, eyes and cheeks.
  const double px = 318, py = 140;
  Rgb(cr, 0xF7C59F);
  cairo_move_to(cr, px - 20, py - 14);
  cairo_line_to(cr, px - 14, py - 34);
  cairo_line_to(cr, px - 4, py - 18);
  cairo_close_path(cr);
  cairo_move_to(cr, px + 20, py - 14);
  cairo_line_to(cr, px + 14, py - 34);
  cairo_line_to(cr, px + 4, py - 18);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_translate(cr, px, py);
  cairo_scale(cr, 1.15, 1);
  cairo_arc(cr, 0, 0, 20, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_fill(cr);
  Rgb(cr, 0x2A1E3F);
  cairo_arc(cr, px - 8, py - 3, 2.6, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, px + 8, py - 3, 2.6, 0, 2 * M_PI);
  cairo_fill(cr);
  Rgb(cr, 0xF08080, 0.7);
  cairo_arc(cr, px - 14, py + 4, 3.2, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, px + 14, py + 4, 3.2, 0, 2 * M_PI);
  cairo_fill(cr);
  Rgb(cr, 0x2A1E3F);
  cairo_set_line_width(cr, 1.4);
  cairo_arc(cr, px, py + 2, 4, 0.2 * M_PI, 0.8 * M_PI);
  cairo_stroke(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-banner OUTPUT_FOLDER\n");
    return 2;
  }
  for (int scale = 1; scale <= 3; ++scale) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * scale), int(kHeight * scale));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    Scene(cr);
    cairo_destroy(cr);
    const std::string path =
        std::string(argv[1]) + "/pet-live-activity-banner@" + std::to_string(scale) + "x.png";
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "make-banner: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
      return 1;
    }
  }
  return 0;
}
