// The steps of serving a request that benchmarks and the serving loop share.
#pragma once

#include <optional>

#include <platform/widgetkit/layout.h>
#include <platform/widgetkit/system_side.h>

namespace platform::widgetkit::internal {

struct PresentationSnapshot {
  LayoutNode tree;  // rooted in the presentation's container
  Size size;        // in points
  std::optional<Color> background;
};

// Lays out one activity's views in one presentation.
PresentationSnapshot SnapshotOfPresentation(const ActivityViews& views, Presentation presentation,
                                            const DeviceModel& device, const LayoutEnvironment& environment);

// The environment of the extension's bundle at the process clock's date.
LayoutEnvironment ExtensionEnvironment(const DeviceModel& device);

}  // namespace platform::widgetkit::internal
