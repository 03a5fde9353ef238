/*
 * Turns the settings of each kind of view node into a dictionary of named values, which the layout
 * engine attaches to the laid-out node. The Facts overloads are picked by the node's type and
 * build on small helpers that turn alignments, edges, colors and lengths into values. They
 * describe what the view was given, not the frame that came out of the layout. No state is shared,
 * so the calls may come in any order.
 */
#include "layout_facts.h"

#include <cmath>

namespace platform::widgetkit::internal {

std::string AlignmentName(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading: return "leading";
    case HorizontalAlignment::center: return "center";
    case HorizontalAlignment::trailing: return "trailing";
  }
  return "center";
}

// A centered axis is left out unless both are centered: top with center is "top", center with
// leading is "leading", and center with center is "center".
std::string AlignmentName(Alignment alignment) {
  std::string vertical;
  switch (alignment.vertical) {
    case VerticalAlignment::top: vertical = "top"; break;
    case VerticalAlignment::center: break;
    case VerticalAlignment::bottom: vertical = "bottom"; break;
  }
  if (alignment.horizontal == HorizontalAlignment::center) return vertical.empty() ? "center" : vertical;
  std::string horizontal = AlignmentName(alignment.horizontal);
  if (vertical.empty()) return horizontal;
  // The cast matters because std::toupper is undefined for negative values, which a plain char can
  // hold.
  horizontal[0] = char(std::toupper(static_cast<unsigned char>(horizontal[0])));
  return vertical + horizontal;  // "bottomLeading"
}

platform::Value EdgesValue(EdgeSet edges) {
  // The full set gets one word; other sets become a list in the fixed order top, leading, bottom,
  // trailing, and an empty set becomes an empty list.
  if (edges == EdgeSet::all) return "all";
  platform::Array names;
  for (auto [edge, name] : {std::pair{Edge::top, "top"}, std::pair{Edge::leading, "leading"},
                            std::pair{Edge::bottom, "bottom"}, std::pair{Edge::trailing, "trailing"}}) {
    if (edges.contains(edge)) names.push_back(name);
  }
  return names;
}

platform::Value ColorValue(const std::optional<Color>& color) {
  // No color is written as an explicit null, so the key stays present in the facts.
  if (!color) return platform::Value::null();
  return color->hexDescription();
}

platform::Value LengthValue(double length) {
  // Infinity is a normal value here, for example as a frame's maximum, so it is kept as a word,
  // while NaN becomes null.
  if (std::isinf(length)) return length > 0 ? "infinity" : "-infinity";
  if (!std::isfinite(length)) return platform::Value::null();
  // Three decimals are kept, so 1.0 / 3 becomes 0.333; -0.0001 rounds to a negative zero, which
  // the next line replaces by 0.
  const double rounded = std::round(length * 1000) / 1000;
  return rounded == 0 ? 0.0 : rounded;  // no "-0"
}

namespace {
void SetLength(platform::Dictionary& facts, const char* key, const std::optional<double>& length) {
  // An unset length leaves its key out altogether, so a frame lists only the limits it was given.
  if (length) facts.setObject(LengthValue(*length), key);
}
}  // namespace

platform::Dictionary Facts(const EmptyNode&) { return {}; }
platform::Dictionary Facts(const TextNode&) { return {}; }  // the laid-out text says it all

platform::Dictionary Facts(const ImageNode& v) {
  platform::Dictionary facts{{"name", v.name}, {"resizable", v.resizable}};
  // Cap insets and resizing mode are listed only for a resizable image. The "file" fact is not set
  // here; the layouter adds it once the asset is found.
  if (v.resizable) {
    facts.setObject(platform::Dictionary{{"top", LengthValue(v.capInsets.top)},
                                         {"leading", LengthValue(v.capInsets.leading)},
                                         {"bottom", LengthValue(v.capInsets.bottom)},
                                         {"trailing", LengthValue(v.capInsets.trailing)}},
                    "capInsets");
    facts.setObject(v.resizingMode == ResizingMode::stretch ? "stretch" : "tile", "resizingMode");
  }
  return facts;
}

platform::Dictionary Facts(const VStackNode& v) {
  platform::Dictionary facts{{"alignment", AlignmentName(v.alignment)}};
  // Null means that no spacing was given. The default the layouter then uses does not show up in
  // the facts.
  facts.setObject(v.spacing ? LengthValue(*v.spacing) : platform::Value::null(), "spacing");
  return facts;
}

platform::Dictionary Facts(const ShadowNode& v) {
  return {{"color", v.color.hexDescription()},
          {"radius", LengthValue(v.radius)},
          {"x", LengthValue(v.x)},
          {"y", LengthValue(v.y)}};
}

platform::Dictionary Facts(const MonospacedDigitNode&) { return {}; }

platform::Dictionary Facts(const FrameNode& v) {
  platform::Dictionary facts;
  SetLength(facts, "minWidth", v.frame.minWidth);
  SetLength(facts, "idealWidth", v.frame.idealWidth);
  SetLength(facts, "maxWidth", v.frame.maxWidth);
  SetLength(facts, "minHeight", v.frame.minHeight);
  SetLength(facts, "idealHeight", v.frame.idealHeight);
  SetLength(facts, "maxHeight", v.frame.maxHeight);
  facts.setObject(AlignmentName(v.frame.alignment), "alignment");
  return facts;
}

platform::Dictionary Facts(const PaddingNode& v) {
  return {{"edges", EdgesValue(v.edges)}, {"length", LengthValue(v.length)}};
}

platform::Dictionary Facts(const BackgroundNode& v) { return {{"alignment", AlignmentName(v.alignment)}}; }

platform::Dictionary Facts(const AspectRatioNode& v) {
  // A null ratio means the layouter takes it from the content's ideal size.
  return {{"ratio", v.ratio ? LengthValue(*v.ratio) : platform::Value::null()},
          {"contentMode", v.contentMode == ContentMode::fill ? "fill" : "fit"}};
}

platform::Dictionary Facts(const ClippedNode& v) { return {{"antialiased", v.antialiased}}; }

platform::Dictionary Facts(const IgnoresSafeAreaNode& v) {
  // Any value other than `all` and `container` is reported as "keyboard".
  const char* regions = v.regions == SafeAreaRegions::all        ? "all"
                        : v.regions == SafeAreaRegions::container ? "container"
                                                                  : "keyboard";
  return {{"regions", regions}, {"edges", EdgesValue(v.edges)}};
}

platform::Dictionary Facts(const ActivityBackgroundTintNode& v) { return {{"color", ColorValue(v.color)}}; }
platform::Dictionary Facts(const ActivitySystemActionForegroundColorNode& v) {
  return {{"color", ColorValue(v.color)}};
}
platform::Dictionary Facts(const ExpandedRegionNode& v) {
  // The position and priority are only recorded; the layouter passes the region's content through
  // without using either.
  return {{"position", v.position}, {"priority", LengthValue(v.priority)}};
}

}  // namespace platform::widgetkit::internal
