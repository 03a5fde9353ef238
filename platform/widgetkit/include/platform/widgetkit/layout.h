// Layout of a view tree: the frame of every view, in points from the top-left
// corner of what is laid out, with what a renderer and a description need.
//
// Layout works as the platform's does. A parent proposes a size to a child
// (either dimension may be open), the child chooses its own size, and the
// parent places it by its alignment: a vertical stack offers its height to
// its least flexible children first; a flexible frame clamps the proposal to
// its bounds and aligns its content within the size it takes; padding insets
// the proposal and adds the insets back; a background is proposed exactly its
// content's size; an aspect ratio scales the proposal to fit inside or, with
// fill, to cover it, and so may choose a size larger than it was offered
// (which a clip then crops); a text wraps at the width it is offered; a
// resizable image takes what it is offered. Texts are measured in the
// system font (font.h). A timer text shows its value at the environment's
// date, a localisable key its entry of the environment's string table.
//
//   platform::widgetkit::LayoutEnvironment environment;
//   environment.now = platform::Date::now();
//   environment.assets = platform::widgetkit::AssetCatalog::mainBundle(3);
//   auto tree = platform::widgetkit::LayOut(view, {393.0, std::nullopt}, environment);
//   tree.frame.height;   // the height the view chose for that width
//
// Threads: any thread. Text measurement uses the process-wide font machinery
// under one lock, so layouts on several threads take turns there.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/bundle.h>
#include <platform/foundation/value.h>

#include <platform/widgetkit/color.h>
#include <platform/widgetkit/export.h>
#include <platform/widgetkit/font.h>
#include <platform/widgetkit/geometry.h>
#include <platform/widgetkit/string_table.h>
#include <platform/widgetkit/view.h>

namespace platform::widgetkit {

// The decoded pixels of one image asset; only the renderer looks inside.
class ImageBitmap;

// The image assets of one bundle for one display scale, loaded at first use
// and kept. Thread-safe.
class PLATFORM_WIDGETKIT_EXPORT AssetCatalog {
 public:
  AssetCatalog(std::string bundlePath, double displayScale);
  // The main bundle's assets (platform::Bundle::main()).
  static std::shared_ptr<AssetCatalog> mainBundle(double displayScale);
  ~AssetCatalog();

  struct Asset {
    std::shared_ptr<const ImageBitmap> bitmap;
    Size size;           // in points
    double scale = 1;    // pixels per point of the file
    std::string file;    // the file's name within the bundle
  };
  // The asset of that name, or nothing when the bundle has no such image or
  // its file cannot be read as a PNG.
  std::optional<Asset> image(const std::string& name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct LayoutEnvironment {
  platform::Date now;                     // the date timer texts show
  std::shared_ptr<const StringTable> strings;  // for localisable keys; none: keys shown as they are
  std::shared_ptr<AssetCatalog> assets;   // none: images have no size and draw nothing
};

// A text as laid out: what is shown and how.
struct LaidOutText {
  std::string string;
  Font font;
  bool monospacedDigit = false;
  Color color;
  // The width at which the text wraps (none: one line per paragraph), and the
  // height past which it is cut with an ellipsis (none: all of it).
  std::optional<double> wrapWidth;
  std::optional<double> heightLimit;
};

struct LaidOutImage {
  std::shared_ptr<const ImageBitmap> bitmap;  // none: nothing to draw
  bool resizable = false;
  EdgeInsets capInsets;     // in points
  double assetScale = 1;    // pixels per point of the bitmap
  ResizingMode resizingMode = ResizingMode::stretch;
};

struct LaidOutShadow {
  Color color;
  double radius = 0;
  double x = 0;
  double y = 0;
};

struct LayoutNode {
  // The view's kind: "VStack", "Text", "Image", "EmptyView", or the
  // modifier's name ("Frame", "Padding", "Background", …).
  std::string kind;
  Rect frame;  // in points
  // Further facts a description shows (alignment, spacing, bounds, …).
  platform::Dictionary facts;
  std::optional<LaidOutText> text;
  std::optional<LaidOutImage> image;
  std::optional<LaidOutShadow> shadow;
  // The colour an activityBackgroundTint asks for (none: not set here).
  std::optional<Color> activityBackgroundTint;
  bool clips = false;          // drawing of the children stays inside the frame
  bool clipAntialiased = false;
  // In drawing order: a background comes before its content.
  std::vector<LayoutNode> children;
};

// Lays the view out for the proposal and places it at `origin`.
PLATFORM_WIDGETKIT_EXPORT LayoutNode LayOut(const View& view, ProposedSize proposal,
                                            const LayoutEnvironment& environment, Point origin = {});

// The size the view chooses for the proposal, without placing it.
PLATFORM_WIDGETKIT_EXPORT Size SizeThatFits(const View& view, ProposedSize proposal,
                                            const LayoutEnvironment& environment);

// The text a timer shows at `now` (see Text's timer constructor).
PLATFORM_WIDGETKIT_EXPORT std::string TimerText(const TimerInterval& interval,
                                                std::optional<platform::Date> pauseTime, bool countsDown,
                                                bool showsHours, platform::Date now);

}  // namespace platform::widgetkit
