// The value a timer text shows at a moment.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <platform/widgetkit/layout.h>

namespace platform::widgetkit {

std::string TimerText(const TimerInterval& interval, std::optional<platform::Date> pauseTime, bool countsDown,
                      bool showsHours, platform::Date now) {
  const platform::Date at = pauseTime.value_or(now);
  const double length = interval.end.timeIntervalSince1970 - interval.start.timeIntervalSince1970;
  double value = countsDown ? interval.end.timeIntervalSince1970 - at.timeIntervalSince1970
                            : at.timeIntervalSince1970 - interval.start.timeIntervalSince1970;
  // Within the interval; a date too far off to count is shown as the most a
  // timer can count (about 31,700 years), never as an overflowed number.
  if (!std::isfinite(value) || !(length > 0)) value = 0;
  value = std::clamp(value, 0.0, std::min(length, 1e12));
  const long long seconds = static_cast<long long>(std::floor(value));
  char text[40];
  if (showsHours && seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", showsHours ? seconds / 60 % 60 : seconds / 60, seconds % 60);
  }
  return text;
}

}  // namespace platform::widgetkit
