// A colour of the view framework: red, green, blue and opacity, each from 0
// to 1, in sRGB.
//
//   platform::widgetkit::Color shade = platform::widgetkit::Color::black.opacity(0.5);
//   shade.hexDescription();   // "#00000080"
//
// Threads: a plain value, usable from any thread.
#pragma once

#include <string>

#include <platform/widgetkit/export.h>

namespace platform::widgetkit {

struct PLATFORM_WIDGETKIT_EXPORT Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static const Color clear;
  static const Color black;
  static const Color white;

  // The same colour with its opacity multiplied by `amount` (0 to 1).
  Color opacity(double amount) const;
  // "#RRGGBB" for an opaque colour, "#RRGGBBAA" otherwise.
  std::string hexDescription() const;
  bool operator==(const Color&) const = default;
};
inline constexpr Color Color::clear{0, 0, 0, 0};
inline constexpr Color Color::black{0, 0, 0, 1};
inline constexpr Color Color::white{1, 1, 1, 1};

}  // namespace platform::widgetkit
