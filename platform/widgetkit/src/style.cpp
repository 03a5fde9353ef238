// Colours and fonts: their names and texts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <platform/widgetkit/color.h>
#include <platform/widgetkit/font.h>

namespace platform::widgetkit {
namespace {
// The result lies in 0 to 255, and 0.5 gives 127.5, rounded to 128. Infinities and NaN are caught
// first, since neither clamping nor rounding makes a usable number of NaN.
int Channel(double value) {
  if (!std::isfinite(value)) return 0;
  return int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}
}  // namespace

Color Color::opacity(double amount) const {
  Color result = *this;
  // The amount multiplies the alpha already there: 0.5 at an amount of 0.4 becomes 0.2. A
  // non-finite amount leaves it unchanged.
  result.alpha = std::isfinite(amount) ? alpha * std::clamp(amount, 0.0, 1.0) : alpha;
  return result;
}

std::string Color::hexDescription() const {
  // Room for the hash, eight digits and the terminating zero.
  char text[10];
  // The rounded channel is compared, so an alpha of 0.999 also counts as opaque and gets the
  // six-digit form.
  if (Channel(alpha) == 255) {
    std::snprintf(text, sizeof text, "#%02X%02X%02X", Channel(red), Channel(green), Channel(blue));
  } else {
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", Channel(red), Channel(green), Channel(blue), Channel(alpha));
  }
  return text;
}

std::string Font::weightName(Weight weight) {
  switch (weight) {
    case Weight::ultraLight: return "ultraLight";
    case Weight::thin: return "thin";
    case Weight::light: return "light";
    case Weight::regular: return "regular";
    case Weight::medium: return "medium";
    case Weight::semibold: return "semibold";
    case Weight::bold: return "bold";
    case Weight::heavy: return "heavy";
    case Weight::black: return "black";
  }
  return "regular";
}

std::string Font::designName(Design design) {
  switch (design) {
    case Design::default_: return "default";
    case Design::rounded: return "rounded";
    case Design::serif: return "serif";
    case Design::monospaced: return "monospaced";
  }
  return "default";
}

}  // namespace platform::widgetkit
