// Rendering of a laid-out tree (layout.h) to pixels and PNG, with cairo and
// pango, at a display scale.
//
// The snapshot is `size × scale` pixels (each side rounded up), transparent
// wherever nothing is drawn. Texts are drawn in the system font and their
// colour, shadows as a blurred copy of their content's coverage (the blur's
// standard deviation half the radius) under it, images scaled into their
// frames (edges inside the cap insets kept, the rest stretched or tiled), and
// clips cut drawing to their frame, with or without antialiasing.
//
//   auto tree = platform::widgetkit::LayOut(view, {393.0, std::nullopt}, environment);
//   auto snapshot = platform::widgetkit::Snapshot::render(tree, {393, 180}, 3);
//   auto png = snapshot.pngData();   // 1179 × 540 pixels
//
// Threads: any thread; one snapshot is used by one thread at a time. Text is
// drawn under the font machinery's lock (see layout.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <platform/widgetkit/color.h>
#include <platform/widgetkit/export.h>
#include <platform/widgetkit/geometry.h>
#include <platform/widgetkit/layout.h>

namespace platform::widgetkit {

class PLATFORM_WIDGETKIT_EXPORT Snapshot {
 public:
  // The largest side of a snapshot, in pixels; larger requests are cut to it.
  static constexpr int kMaxPixels = 8192;

  // Draws the tree over `background` (none: transparent).
  static Snapshot render(const LayoutNode& root, Size size, double scale, std::optional<Color> background = {});

  int pixelWidth() const;
  int pixelHeight() const;
  // The PNG file's bytes, or nothing (with the reason) when encoding failed.
  std::optional<std::string> pngData(std::string* error = nullptr) const;

 private:
  struct Surface;
  explicit Snapshot(std::shared_ptr<Surface> surface) : surface_(std::move(surface)) {}
  std::shared_ptr<Surface> surface_;
};

}  // namespace platform::widgetkit
