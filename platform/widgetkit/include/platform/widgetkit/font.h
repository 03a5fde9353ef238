// A font of the view framework: the system font at a size, weight and design.
//
// The stand-in's system font is Inter, read from the packaged font files
// only (see the renderer), in its nine upright weights; every design is drawn
// in it, and the design is kept so that a description can show it.
//
//   auto font = platform::widgetkit::Font::system(34, platform::widgetkit::Font::Weight::bold);
//
// Threads: a plain value, usable from any thread.
#pragma once

#include <string>

#include <platform/widgetkit/export.h>

namespace platform::widgetkit {

struct PLATFORM_WIDGETKIT_EXPORT Font {
  enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
  // `default_` is the platform's default design (`default` is taken in C++).
  enum class Design { default_, rounded, serif, monospaced };

  double size = 17;
  Weight weight = Weight::regular;
  Design design = Design::default_;

  static Font system(double size, Weight weight = Weight::regular, Design design = Design::default_) {
    return Font{size, weight, design};
  }
  // The body text style's font, which a text without a font of its own uses.
  static Font body() { return Font{}; }

  // "ultraLight" … "black"; "default", "rounded", "serif", "monospaced".
  static std::string weightName(Weight weight);
  static std::string designName(Design design);
  bool operator==(const Font&) const = default;
};

}  // namespace platform::widgetkit
