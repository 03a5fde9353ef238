// The yardstick of widget_bench: the lock-screen banner drawn with plain
// cairo and pango calls and nothing else, written as one PNG. The image
// fills the banner and is cropped to it; the two lines sit 20 points from
// the leading edge and 20 above the bottom, each over a copy of itself in
// black, offset as the widget's shadows are.
//
//   widget_bare_banner BANNER_PNG OUTPUT_PNG
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kWidth = 393, kHeight = 180, kScale = 3;

PangoLayout* Line(cairo_t* cr, const char* text, const char* font) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum"));
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_text(layout, text, -1);
  return layout;
}

void Draw(cairo_t* cr, PangoLayout* layout, double x, double y, double shadow) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x + shadow, y + shadow);
  pango_cairo_show_layout(cr, layout);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: widget_bare_banner BANNER_PNG OUTPUT_PNG\n");
    return 2;
  }
  cairo_surface_t* image = cairo_image_surface_create_from_png(argv[1]);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return 1;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * kScale), int(kHeight * kScale));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kScale, kScale);

  cairo_rectangle(cr, 0, 0, kWidth, kHeight);
  cairo_clip(cr);
  const double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  const double cover = std::max(kWidth / iw, kHeight / ih);
  cairo_save(cr);
  cairo_translate(cr, (kWidth - iw * cover) / 2, (kHeight - ih * cover) / 2);
  cairo_scale(cr, cover, cover);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);

  PangoLayout* countdown = Line(cr, "1:00:00", "Inter Bold 34px");
  PangoLayout* description = Line(cr, "Feed your pet", "Inter Medium 14px");
  int cw, ch, dw, dh;
  pango_layout_get_pixel_size(countdown, &cw, &ch);
  pango_layout_get_pixel_size(description, &dw, &dh);
  const double bottom = kHeight - 20;
  Draw(cr, countdown, 20, bottom - dh - ch, 1);
  Draw(cr, description, 20, bottom - dh, 0.5);
  g_object_unref(countdown);
  g_object_unref(description);

  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[2]);
  cairo_surface_destroy(surface);
  cairo_surface_destroy(image);
  return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
