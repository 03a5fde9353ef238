// The description of a laid-out tree (layout.h) as JSON: for each view its
// kind, its frame in points, the facts of its kind, and its children in
// drawing order.
//
//   {"kind": "Text", "frame": {"x": 20, "y": 102.3, "width": 125.4, "height": 41.1},
//    "text": "1:00:00",
//    "font": {"size": 34, "weight": "bold", "design": "default", "monospacedDigit": true},
//    "color": "#FFFFFF"}
//
// Lengths are rounded to a thousandth of a point; an unbounded length is the
// text "infinity"; colours are "#RRGGBB", or "#RRGGBBAA" when not opaque.
//
// Threads: no state; any thread.
#pragma once

#include <string>

#include <platform/foundation/value.h>

#include <platform/widgetkit/export.h>
#include <platform/widgetkit/layout.h>

namespace platform::widgetkit {

// The description as a dictionary of JSON values.
PLATFORM_WIDGETKIT_EXPORT platform::Dictionary DescribeTree(const LayoutNode& root);
// The description as pretty-printed JSON text.
PLATFORM_WIDGETKIT_EXPORT std::string TreeDescriptionJSON(const LayoutNode& root);

}  // namespace platform::widgetkit
