// The system that shows live activities, as it runs a widget extension: the
// request it sends (which activities, on which device, in which
// presentations), and the snapshots it takes of each activity's views.
//
// WidgetBundleMain (widget.h) reads the request from the JSON file that
// PLATFORM_WIDGET_REQUEST names and writes into the folder that
// PLATFORM_WIDGET_SNAPSHOTS names, for every activity and presentation,
// `<id>.<presentation>.png` (the presentation's size times the scale) and
// `<id>.<presentation>.json` (the laid-out tree, tree_description.h). Each
// file is written whole or not at all. Each view is built afresh from its
// activity's view context at the process clock's current date, which is
// also the date its timer texts show.
//
//   {"device": {"lockScreenWidth": 393, "scale": 3},
//    "activities": [{"id": "a1", "data": {"endTimestamp": 1798729200},
//                    "contentState": {}}],
//    "presentations": ["lockScreen", "minimal"]}
//
// A request the reader refuses writes nothing. An activity whose attributes
// the widget cannot decode is reported and skipped; the others are written.
//
// Threads: the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/foundation/value.h>

#include <platform/widgetkit/export.h>
#include <platform/widgetkit/geometry.h>
#include <platform/widgetkit/layout.h>
#include <platform/widgetkit/widget.h>

namespace platform::widgetkit {

enum class Presentation { lockScreen, expanded, compactLeading, compactTrailing, minimal };

// "lockScreen", "expanded", "compactLeading", "compactTrailing", "minimal".
PLATFORM_WIDGETKIT_EXPORT std::string PresentationName(Presentation presentation);
PLATFORM_WIDGETKIT_EXPORT std::optional<Presentation> PresentationNamed(std::string_view name);

struct DeviceModel {
  double lockScreenWidth = 393;  // points
  double scale = 3;              // pixels per point
};

// What the system offers a presentation on the device: its width, and its
// height (none: the lock-screen content chooses its own height).
struct PresentationSize {
  double width = 0;
  std::optional<double> height;
};
PLATFORM_WIDGETKIT_EXPORT PresentationSize SizeOfPresentation(Presentation presentation, const DeviceModel& device);

struct ActivityRequest {
  std::string id;  // a plain file name: letters, digits, '-', '_' and '.', not first
  platform::Value data;          // the attributes' data dictionary, as JSON values
  platform::Value contentState;  // as JSON values; an empty object when not given
};

struct PLATFORM_WIDGETKIT_EXPORT WidgetRequest {
  // Bounds of what the reader accepts.
  static constexpr double kMaxLockScreenWidth = 2048;
  static constexpr double kMaxScale = 4;
  static constexpr std::size_t kMaxActivities = 256;
  static constexpr std::size_t kMaxRequestBytes = 4 * 1024 * 1024;

  DeviceModel device;
  std::vector<ActivityRequest> activities;
  // Each at most once, in the order asked; all five when not given.
  std::vector<Presentation> presentations;

  // The request that the JSON text holds, or nothing with the reason: not
  // JSON, a member of the wrong kind, a width or scale out of bounds, an
  // unknown or repeated presentation, an activity id that is missing, not a
  // plain file name or repeated. Never throws.
  static std::optional<WidgetRequest> fromJSON(std::string_view json, std::string* error = nullptr);
};

// One activity's views laid out in one presentation, as the system takes a
// snapshot of them: the tree is rooted in the presentation's container
// ("LockScreen", "DynamicIslandExpanded", "DynamicIslandCompactLeading",
// "DynamicIslandCompactTrailing", "DynamicIslandMinimal"), whose frame is
// the snapshot's size; the background is the activity's background tint.
struct PresentationLayout {
  LayoutNode tree;
  Size size;  // in points
  std::optional<Color> background;
};
PLATFORM_WIDGETKIT_EXPORT PresentationLayout LayOutPresentation(const ActivityViews& views, Presentation presentation,
                                                                const DeviceModel& device,
                                                                const LayoutEnvironment& environment);

// The layout environment of the extension's own bundle (main bundle): its
// string table for the device's languages, its image assets at the device's
// scale, and the process clock's current date.
PLATFORM_WIDGETKIT_EXPORT LayoutEnvironment ExtensionEnvironment(const DeviceModel& device);

// Serves the request with the bundle's widgets: builds, lays out and renders
// every activity in every presentation and writes the files into the folder
// (made when missing). Answers whether everything was written; each failure
// is one line in `errors`.
PLATFORM_WIDGETKIT_EXPORT bool ServeWidgetRequest(const WidgetBundle& bundle, const WidgetRequest& request,
                                                  const std::string& snapshotsFolder,
                                                  std::vector<std::string>* errors = nullptr);

}  // namespace platform::widgetkit
