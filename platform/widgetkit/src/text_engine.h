// The stand-in's text machinery: the system font from the packaged font
// files only, measured and drawn with pango.
//
// Fontconfig gets a configuration of its own that knows nothing but the
// system font's files (PLATFORM_WIDGETKIT_FONT_DIR at build time), and it is
// made the process's current one, so that no other font of the machine can
// take part, nor can a user's or the machine's fontconfig settings. Glyph
// positions are neither hinted nor rounded, so a text measures the same at
// every display scale and the renderer draws it where layout placed it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <cairo.h>
#include <pango/pango.h>

#include <platform/widgetkit/geometry.h>
#include <platform/widgetkit/layout.h>

namespace platform::widgetkit::internal {

class TextEngine {
 public:
  // The process-wide engine, made at first use and kept.
  static TextEngine& shared();

  // The size of the text as laid out (wrapWidth and heightLimit as in
  // LaidOutText).
  Size measure(const LaidOutText& text);
  // Draws the text with its top-left corner at the cairo context's current
  // origin, in its colour.
  void draw(cairo_t* cr, const LaidOutText& text);

  // Whether the system font's files were found and loaded.
  bool hasSystemFont() const { return fontCount_ > 0; }

 private:
  TextEngine();
  PangoLayout* makeLayout(PangoContext* context, const LaidOutText& text);

  std::mutex mutex_;  // pango's font map is not thread-safe
  PangoFontMap* fontMap_ = nullptr;
  PangoContext* measuringContext_ = nullptr;
  int fontCount_ = 0;
};

}  // namespace platform::widgetkit::internal
