// The nodes behind View handles: one struct per primitive and per modifier.
// A modifier node holds the view it wraps as `content`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <platform/widgetkit/view.h>

namespace platform::widgetkit {

using NodePtr = std::shared_ptr<const ViewNode>;

struct EmptyNode {};

struct VerbatimContent {
  std::string text;
};
struct TimerContent {
  TimerInterval interval;
  std::optional<platform::Date> pauseTime;
  bool countsDown = true;
  bool showsHours = true;
};
using TextContent = std::variant<VerbatimContent, LocalizedStringKey, TimerContent>;

struct TextNode {
  TextContent content;
  std::optional<Font> font;
  std::optional<Color> color;
};

struct ImageNode {
  std::string name;
  bool resizable = false;
  EdgeInsets capInsets;
  ResizingMode resizingMode = ResizingMode::stretch;
};

struct VStackNode {
  HorizontalAlignment alignment = HorizontalAlignment::center;
  std::optional<double> spacing;
  std::vector<NodePtr> children;
};

struct ShadowNode {
  NodePtr content;
  Color color;
  double radius = 0;
  double x = 0;
  double y = 0;
};
struct MonospacedDigitNode {
  NodePtr content;
};
struct FrameNode {
  NodePtr content;
  FlexibleFrame frame;
};
struct PaddingNode {
  NodePtr content;
  EdgeSet edges;
  double length = 0;
};
struct BackgroundNode {
  NodePtr content;
  NodePtr background;
  Alignment alignment;
};
struct AspectRatioNode {
  NodePtr content;
  std::optional<double> ratio;
  ContentMode contentMode = ContentMode::fit;
};
struct ClippedNode {
  NodePtr content;
  bool antialiased = false;
};
struct IgnoresSafeAreaNode {
  NodePtr content;
  SafeAreaRegions regions = SafeAreaRegions::all;
  EdgeSet edges = EdgeSet::all;
};
struct ActivityBackgroundTintNode {
  NodePtr content;
  std::optional<Color> color;
};
struct ActivitySystemActionForegroundColorNode {
  NodePtr content;
  std::optional<Color> color;
};

// A region of the expanded Dynamic Island: the system side wraps a region's
// content in one of these so that layout and descriptions can name it.
struct ExpandedRegionNode {
  NodePtr content;
  std::string position;
  double priority = 0;
};

struct ViewNode {
  std::variant<EmptyNode, TextNode, ImageNode, VStackNode, ShadowNode, MonospacedDigitNode, FrameNode,
               PaddingNode, BackgroundNode, AspectRatioNode, ClippedNode, IgnoresSafeAreaNode,
               ActivityBackgroundTintNode, ActivitySystemActionForegroundColorNode, ExpandedRegionNode>
      value;
};

template <class T>
NodePtr MakeNode(T value) {
  return std::make_shared<const ViewNode>(ViewNode{std::move(value)});
}

}  // namespace platform::widgetkit
