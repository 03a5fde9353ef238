// Views of the declarative view framework: an immutable value-type tree.
//
// A View is a cheap handle on an immutable node; copying shares the node. A
// modifier never changes the view it is called on: it answers a new view that
// wraps it, so a chain of modifiers reads from the inside out, each applying
// to everything before it. The primitives are a vertical stack, a text, an
// image from the bundle's assets and the empty view. Nothing is measured or
// drawn here: layout.h lays a tree out and render.h draws it.
//
//   using namespace platform::widgetkit;
//   View banner = VStack(HorizontalAlignment::leading, 0, {
//                     Text::verbatim("Feed your pet").font(Font::system(14, Font::Weight::medium)),
//                 })
//                     .frame({.maxWidth = kInfinity, .minHeight = 160, .maxHeight = 160,
//                             .alignment = Alignment::bottomLeading})
//                     .padding(Edge::leading, 20);
//
// Threads: views are immutable values; any thread may build, copy and read
// them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/value.h>

#include <platform/widgetkit/color.h>
#include <platform/widgetkit/export.h>
#include <platform/widgetkit/font.h>
#include <platform/widgetkit/geometry.h>

namespace platform::widgetkit {

struct ViewNode;

// The arguments of a flexible frame: open bounds are left out; infinity as a
// maximum takes all that is offered.
struct FlexibleFrame {
  std::optional<double> minWidth = std::nullopt;
  std::optional<double> idealWidth = std::nullopt;
  std::optional<double> maxWidth = std::nullopt;
  std::optional<double> minHeight = std::nullopt;
  std::optional<double> idealHeight = std::nullopt;
  std::optional<double> maxHeight = std::nullopt;
  Alignment alignment = Alignment::center;
};

enum class ContentMode { fit, fill };

// The safe-area regions a view may ignore.
enum class SafeAreaRegions { container, keyboard, all };

class PLATFORM_WIDGETKIT_EXPORT View {
 public:
  // The empty view: no size, draws nothing.
  View();

  // Drawing: a shadow of the view's content (blur radius and offset in
  // points).
  View shadow(Color color, double radius, double x, double y) const;
  // Digits of every text inside take the font's tabular (fixed-width) forms.
  View monospacedDigit() const;

  // Layout.
  View frame(const FlexibleFrame& frame) const;
  // A fixed frame: the content is offered the given lengths (the parent's
  // offer along an open one) and the frame takes exactly them.
  View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = Alignment::center) const;
  // Insets the content on the given edges; no length is the default of 16.
  View padding(EdgeSet edges, std::optional<double> length) const;
  // Draws `content` behind this view, proposed this view's size and placed by
  // the alignment.
  View background(Alignment alignment, View content) const;
  // Keeps the content's own proportions (the ratio width / height, or the
  // content's ideal proportions when none is given), fitting or filling what
  // is offered.
  View aspectRatio(std::optional<double> ratio, ContentMode contentMode) const;
  // Clips drawing to the view's frame.
  View clipped(bool antialiased = false) const;
  View ignoresSafeArea(SafeAreaRegions regions = SafeAreaRegions::all, EdgeSet edges = EdgeSet::all) const;

  // The live-activity tint operations (WidgetKit): the colour of the
  // activity's background, and the colour of the system's action button
  // beside it; nothing leaves the system's own choice.
  View activityBackgroundTint(std::optional<Color> color) const;
  View activitySystemActionForegroundColor(std::optional<Color> color) const;

  const std::shared_ptr<const ViewNode>& node() const { return node_; }
  explicit View(std::shared_ptr<const ViewNode> node);

 protected:
  std::shared_ptr<const ViewNode> node_;
};

// The empty view (EmptyView).
PLATFORM_WIDGETKIT_EXPORT View EmptyView();

// A vertical stack: children from top to bottom, aligned horizontally within
// the stack's width. No spacing is the platform's default of 8 points.
PLATFORM_WIDGETKIT_EXPORT View VStack(HorizontalAlignment alignment, std::optional<double> spacing,
                                      std::vector<View> children);

// A key looked up in the extension's string tables when the text is laid out;
// shown unchanged when no table has an entry for it.
struct LocalizedStringKey {
  std::string key;
};

// The interval of a timer text: from `start` to `end`.
struct TimerInterval {
  platform::Date start;
  platform::Date end;
};

class PLATFORM_WIDGETKIT_EXPORT Text : public View {
 public:
  explicit Text(LocalizedStringKey key);
  // A live timer over the interval (the platform keeps it current by itself):
  // counting down, the time left until the end; otherwise the time since the
  // start. Shown as H:MM:SS from one hour on when hours are shown, else M:SS
  // (minutes beyond 59 when hours are not shown); whole seconds, cut toward
  // the start. A pause time freezes the value at that moment.
  Text(TimerInterval timerInterval, std::optional<platform::Date> pauseTime, bool countsDown = true,
       bool showsHours = true);
  // The text as it stands, never looked up.
  static Text verbatim(std::string content);

  Text font(std::optional<Font> font) const;
  Text foregroundColor(std::optional<Color> color) const;

 private:
  explicit Text(std::shared_ptr<const ViewNode> node);
};

enum class ResizingMode { tile, stretch };

class PLATFORM_WIDGETKIT_EXPORT Image : public View {
 public:
  // The image asset of that name in the main bundle (<name>@<scale>x.png for
  // the device's scale, else the nearest scale, else <name>.png). Without
  // such a file the image has no size and draws nothing.
  explicit Image(std::string name);

  // The image then takes the size it is offered, its edges (the cap insets,
  // in points) kept and the rest stretched or tiled.
  Image resizable(EdgeInsets capInsets = {}, ResizingMode resizingMode = ResizingMode::stretch) const;

 private:
  explicit Image(std::shared_ptr<const ViewNode> node);
};

}  // namespace platform::widgetkit
