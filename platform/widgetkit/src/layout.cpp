// The layout engine. Each view answers two questions: which size it chooses
// for a proposal (sizeThatFits) and, once its parent has placed it, where its
// children go (place). Parents may ask a child several times with different
// proposals, as a stack does to learn how flexible its children are; the
// costly part of an answer, measuring a text, is remembered for the layout.
#include <platform/widgetkit/layout.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include "layout_facts.h"
#include "text_engine.h"
#include "view_node.h"

namespace platform::widgetkit {
namespace {

constexpr double kDefaultStackSpacing = 8;

// What a view inherits from its ancestors.
struct Inherited {
  // Passed down by value, so a wrapper that sets it affects its own content and not its siblings.
  bool monospacedDigit = false;
};

// A proposal dimension that is a usable finite length.
std::optional<double> Finite(std::optional<double> value) {
  // An absent and an infinite length both come out empty, meaning no limit; a negative one becomes
  // 0.
  if (value && std::isfinite(*value)) return std::max(0.0, *value);
  return std::nullopt;
}

// The offset is negative when the content is larger than the space: 120 centered in 100 starts at
// -10 and overhangs both sides equally.
double AlignedOffset(double available, double used, HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading: return 0;
    case HorizontalAlignment::center: return (available - used) / 2;
    case HorizontalAlignment::trailing: return available - used;
  }
  return 0;
}

double AlignedOffset(double available, double used, VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top: return 0;
    case VerticalAlignment::center: return (available - used) / 2;
    case VerticalAlignment::bottom: return available - used;
  }
  return 0;
}

Point Aligned(Point origin, Size available, Size used, Alignment alignment) {
  return Point{origin.x + AlignedOffset(available.width, used.width, alignment.horizontal),
               origin.y + AlignedOffset(available.height, used.height, alignment.vertical)};
}

// One axis of a flexible frame: the proposal its content gets.
std::optional<double> FrameProposal(std::optional<double> proposed, std::optional<double> minimum,
                                    std::optional<double> ideal, std::optional<double> maximum) {
  // The ideal length stands in only when the parent offers nothing. With neither, the content gets
  // no offer, even if a minimum or maximum is set.
  std::optional<double> p = proposed ? proposed : ideal;
  if (!p) return std::nullopt;
  if (minimum && *minimum > *p) p = *minimum;
  // The maximum is applied last, so it wins over a larger minimum: an offer of 50 with minimum 100
  // and maximum 80 gives 100, then 80.
  if (maximum && *maximum < *p) p = *maximum;
  return p;
}

// One axis of a flexible frame: the length it takes around its content.
double FrameLength(std::optional<double> proposal, double content, std::optional<double> minimum,
                   std::optional<double> maximum) {
  double result = content;
  // Without an offer there is nothing to fill, so the frame hugs its content within the limits.
  if (!proposal) {
    if (minimum) result = std::max(result, *minimum);
    if (maximum) result = std::min(result, *maximum);
    return result;
  }
  // With a minimum the frame may shrink below its content, down to the offer but not under the
  // minimum. With minimum 50 and an offer of 100, content of 150 gives 100 and content of 30 gives
  // 50.
  if (minimum) result = std::max(*minimum, std::min(result, *proposal));
  // With a maximum the frame grows to the offer: content of 30, an offer of 200 and an infinite
  // maximum give 200.
  if (maximum) result = std::min(*maximum, std::max(result, *proposal));
  return result;
}

// One object serves one layout call. The visitors pick the size and place overloads by node kind,
// so a new kind needs both here, and a KindName and Facts overload for Start. The two must hand
// the content the same proposal and inherited values, or a view is placed with another size than
// it reported.
class Layouter {
 public:
  explicit Layouter(const LayoutEnvironment& environment) : environment_(environment) {}

  Size sizeThatFits(const ViewNode& node, ProposedSize proposal, Inherited inherited) {
    return std::visit([&](const auto& value) { return size(value, proposal, inherited); }, node.value);
  }

  LayoutNode place(const ViewNode& node, Point origin, ProposedSize proposal, Inherited inherited) {
    return std::visit([&](const auto& value) { return place(value, origin, proposal, inherited); }, node.value);
  }

 private:
  // A node of the kind at `origin` with the size chosen for the proposal.
  template <class T>
  LayoutNode Start(const T& value, Point origin, Size size) {
    // The node comes back without children; the caller adds them, already placed.
    LayoutNode laidOut;
    laidOut.kind = internal::KindName(value);
    laidOut.frame = Rect{origin.x, origin.y, size.width, size.height};
    laidOut.facts = internal::Facts(value);
    return laidOut;
  }

  // Wrappers that neither change the proposal nor move their content.
  template <class T>
  Size passThroughSize(const T& value, ProposedSize proposal, Inherited inherited) {
    return sizeThatFits(*value.content, proposal, inherited);
  }
  template <class T>
  LayoutNode passThroughPlace(const T& value, Point origin, ProposedSize proposal, Inherited inherited) {
    // The child is placed first because its frame gives the wrapper its size, which saves asking
    // for that size separately.
    LayoutNode child = place(*value.content, origin, proposal, inherited);
    LayoutNode laidOut = Start(value, origin, Size{child.frame.width, child.frame.height});
    laidOut.children.push_back(std::move(child));
    return laidOut;
  }

  // --- Empty view
  Size size(const EmptyNode&, ProposedSize, Inherited) { return {}; }
  LayoutNode place(const EmptyNode& value, Point origin, ProposedSize, Inherited) { return Start(value, origin, {}); }

  // --- Text
  LaidOutText resolveText(const TextNode& value, ProposedSize proposal, Inherited inherited) {
    // Both size and place resolve the text here, so the same proposal gives the same key in
    // measured() and the second request finds the stored size.
    LaidOutText text;
    if (const auto* verbatim = std::get_if<VerbatimContent>(&value.content)) {
      text.string = verbatim->text;
    } else if (const auto* key = std::get_if<LocalizedStringKey>(&value.content)) {
      // Without a string table the key itself is shown.
      text.string = environment_.strings ? environment_.strings->localizedString(key->key) : key->key;
    } else {
      const auto& timer = std::get<TimerContent>(value.content);
      // A timer is resolved for the one moment in the environment, so the laid-out text is a
      // snapshot and does not advance by itself.
      text.string = TimerText(timer.interval, timer.pauseTime, timer.countsDown, timer.showsHours, environment_.now);
    }
    text.font = value.font.value_or(Font::body());
    text.monospacedDigit = inherited.monospacedDigit;
    text.color = value.color.value_or(Color::black);
    text.wrapWidth = Finite(proposal.width);
    text.heightLimit = Finite(proposal.height);
    return text;
  }

  Size measured(const LaidOutText& text) {
    // The value -1 marks a missing limit and cannot be mistaken for a real one, since Finite
    // returns no negative length. The color is not in the key, so texts that differ only in color
    // share an entry.
    auto key = std::make_tuple(text.string, text.font.size, int(text.font.weight), text.monospacedDigit,
                               text.wrapWidth.value_or(-1), text.heightLimit.value_or(-1));
    auto it = measured_.find(key);
    if (it == measured_.end()) it = measured_.emplace(key, internal::TextEngine::shared().measure(text)).first;
    return it->second;
  }

  Size size(const TextNode& value, ProposedSize proposal, Inherited inherited) {
    return measured(resolveText(value, proposal, inherited));
  }
  LayoutNode place(const TextNode& value, Point origin, ProposedSize proposal, Inherited inherited) {
    LaidOutText text = resolveText(value, proposal, inherited);
    LayoutNode laidOut = Start(value, origin, measured(text));
    laidOut.text = std::move(text);
    return laidOut;
  }

  // --- Image
  std::optional<AssetCatalog::Asset> asset(const ImageNode& value) {
    // Without a catalog each image counts as not found.
    return environment_.assets ? environment_.assets->image(value.name) : std::nullopt;
  }
  Size size(const ImageNode& value, ProposedSize proposal, Inherited) {
    auto found = asset(value);
    // A missing image takes no space, but its node still appears in the tree, without a bitmap and
    // without a "file" fact.
    if (!found) return {};
    if (!value.resizable) return found->size;
    // Each axis is settled on its own: a 40 by 20 image offered a width of 100 and no height
    // becomes 100 by 20. Keeping the proportions is left to an aspect ratio wrapper around it.
    return Size{Finite(proposal.width).value_or(found->size.width), Finite(proposal.height).value_or(found->size.height)};
  }
  LayoutNode place(const ImageNode& value, Point origin, ProposedSize proposal, Inherited inherited) {
    LayoutNode laidOut = Start(value, origin, size(value, proposal, inherited));
    LaidOutImage image;
    image.resizable = value.resizable;
    image.capInsets = value.capInsets;
    image.resizingMode = value.resizingMode;
    if (auto found = asset(value)) {
      image.bitmap = found->bitmap;
      image.assetScale = found->scale;
      // The file is known only after the lookup, so it is added to the facts that Start took from
      // the node.
      laidOut.facts.setObject(found->file, "file");
    }
    laidOut.image = std::move(image);
    return laidOut;
  }

  // --- Vertical stack
  // The children's sizes for the proposal: the height left goes to the least
  // flexible children first, each getting an equal share of what remains.
  std::vector<Size> stackSizes(const VStackNode& value, ProposedSize proposal, Inherited inherited) {
    const std::size_t count = value.children.size();
    std::vector<Size> sizes(count);
    // This must come before the spacing, where count - 1 would wrap around for an unsigned 0.
    if (count == 0) return sizes;
    const double spacing = value.spacing.value_or(kDefaultStackSpacing) * double(count - 1);
    const std::optional<double> width = proposal.width;
    // With no finite height there is nothing to divide, so each child gets the height offer as it
    // came, absent or infinite.
    if (!Finite(proposal.height)) {
      for (std::size_t i = 0; i < count; ++i) sizes[i] = sizeThatFits(*value.children[i], {width, proposal.height}, inherited);
      return sizes;
    }
    std::vector<double> flexibility(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Flexibility is the gap between a child's heights for an offer of 0 and an unlimited one. A
      // non-resizable image has 0; a frame with only an infinite maximum height has infinity and
      // is served last.
      const double least = sizeThatFits(*value.children[i], {width, 0.0}, inherited).height;
      const double most = sizeThatFits(*value.children[i], {width, kInfinity}, inherited).height;
      flexibility[i] = most - least;
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so equally flexible children are served in the order they were declared.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return flexibility[a] < flexibility[b]; });
    // An offer of 100 for three children with spacing 8 leaves 84. If the first served takes 20 of
    // its share of 28, then 64 remain and the other two are offered 32 each.
    double remaining = std::max(0.0, *proposal.height - spacing);
    std::size_t left = count;
    for (std::size_t i : order) {
      const double share = remaining / double(left--);
      sizes[i] = sizeThatFits(*value.children[i], {width, share}, inherited);
      // A child may take more than its share. The rest then stops at 0, and the children after it
      // are offered 0, not a negative height.
      remaining = std::max(0.0, remaining - sizes[i].height);
    }
    return sizes;
  }
  static Size stackSize(const VStackNode& value, const std::vector<Size>& sizes) {
    Size total;
    for (const Size& s : sizes) {
      total.width = std::max(total.width, s.width);
      total.height += s.height;
    }
    // Spacing lies only between children, so three children add it twice; the check guards the
    // unsigned subtraction.
    if (!sizes.empty()) total.height += value.spacing.value_or(kDefaultStackSpacing) * double(sizes.size() - 1);
    return total;
  }
  Size size(const VStackNode& value, ProposedSize proposal, Inherited inherited) {
    return stackSize(value, stackSizes(value, proposal, inherited));
  }
  LayoutNode place(const VStackNode& value, Point origin, ProposedSize proposal, Inherited inherited) {
    const std::vector<Size> sizes = stackSizes(value, proposal, inherited);
    LayoutNode laidOut = Start(value, origin, stackSize(value, sizes));
    double y = origin.y;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const double x = origin.x + AlignedOffset(laidOut.frame.width, sizes[i].width, value.alignment);
      // The child is offered the height it settled on, not the share it was first given, together
      // with the stack's own width offer. The next child starts below that settled height.
      laidOut.children.push_back(place(*value.children[i], Point{x, y}, {proposal.width, sizes[i].height}, inherited));
      y += sizes[i].height + value.spacing.value_or(kDefaultStackSpacing);
    }
    return laidOut;
  }

  // --- Flexible frame
  static ProposedSize frameProposal(const FlexibleFrame& f, ProposedSize proposal) {
    return {FrameProposal(proposal.width, f.minWidth, f.idealWidth, f.maxWidth),
            FrameProposal(proposal.height, f.minHeight, f.idealHeight, f.maxHeight)};
  }
  static Size frameSize(const FlexibleFrame& f, ProposedSize inner, Size content) {
    return Size{FrameLength(inner.width, content.width, f.minWidth, f.maxWidth),
                FrameLength(inner.height, content.height, f.minHeight, f.maxHeight)};
  }
  Size size(const FrameNode& value, ProposedSize proposal, Inherited inherited) {
    // The limited offer, not the parent's, goes both to the content and to frameSize. With a
    // maximum width of 120 and an offer of 200, content 30 wide is offered 120 and the frame is
    // 120 wide.
    const ProposedSize inner = frameProposal(value.frame, proposal);
    return frameSize(value.frame, inner, sizeThatFits(*value.content, inner, inherited));
  }
  LayoutNode place(const FrameNode& value, Point origin, ProposedSize proposal, Inherited inherited) {
    const ProposedSize inner = frameProposal(value.frame, proposal);
    const Size content = sizeThatFits(*value.content, inner, inherited);
    const Size own = frameSize(value.frame, inner, content);
    LayoutNode laidOut = Start(value, origin, own);
    // The content gets the offer it was measured with, so the alignment computed from that
    // measurement fits its frame. Content larger than the frame overhangs it.
    laidOut.children.push_back(
        place(*value.content, Aligned(origin, own, content, value.frame.alignment), inner, inherited));
    return laidOut;
  }

  // --- Padding
  static EdgeInsets insets(const PaddingNode& value) {
    // An edge outside the set gets no padding.
    auto on = [&](Edge edge) { return value.edges.contains(edge) ? value.length : 0.0; };
    return EdgeInsets{on(Edge::top), on(Edge::leading), on(Edge::bottom), on(Edge::trailing)};
  }
  static ProposedSize inset(ProposedSize proposal, const EdgeInsets& e) {
    auto shrink = [](std::optional<double> v, double by) -> std::optional<double> {
      if (!v) return v;
      // The offer to the content stops at 0, but the padding is still added around it: an offer of
      // 10 with 8 on both sides leaves 0, and the view is at least 16 long. Absent and infinite
      // offers stay as they are.
      return std::max(0.0, *v - by);
    };
    return {shrink(proposal.width, e.leading + e.trailing), shrink(proposal.height, e.top + e.bottom)};
  }
  Size size(const PaddingNode& value, ProposedSize proposal, Inherited inherited) {
    const EdgeInsets e = insets(value);
    const Size content = sizeThatFits(*value.content, inset(proposal, e), inherited);
    return Size{content.width + e.leading + e.trailing, content.height + e.top + e.bottom};
  }
  LayoutNode place(const PaddingNode& value, Point origin, ProposedSize proposal, Inherited inherited) {
    const EdgeInsets e = insets(value);
    LayoutNode child = place(*value.content, Point{origin.x + e.leading, origin.y + e.top}, inset(proposal, e), inherited);
    LayoutNode laidOut = Start(value, origin,
                               Size{child.frame.width + e.leading + e.trailing, child.frame.height + e.top + e.bottom});
    laidOut.children.push_back(std::move(child));
    return laidOut;
  }

  // --- Background
  Size size(const BackgroundNode& value, ProposedSize proposal, Inherited inherited) {
    return sizeThatFits(*value.content, proposal, inherited);
  }
  LayoutNode place(const BackgroundNode& value, Point origin, ProposedSize proposal, Inherited inherited) {
    // The content comes first because its size is the exact offer made to the background. The
    // background has no influence on the size of the whole and may overhang it.
    LayoutNode content = place(*value.content, origin, proposal, inherited);
    const Size own{content.frame.width, content.frame.height};
    const ProposedSize exactly{own.width, own.height};
    // The background inherits what the view it stands behind inherits.
    const Size behind = sizeThatFits(*value.background, exactly, inherited);
    LayoutNode laidOut = Start(value, origin, own);
    // The background goes in before the content, so walking the children in order meets it first,
    // behind the content.
    laidOut.children.push_back(place(*value.background, Aligned(origin, own, behind, value.alignment), exactly, inherited));
    laidOut.children.push_back(std::move(content));
    return laidOut;
  }

  // --- Aspect ratio
  // The proposal the content gets: a size of the ratio that fits inside the
  // proposal or covers it.
  ProposedSize aspectProposal(const AspectRatioNode& value, ProposedSize proposal, Inherited inherited) {
    std::optional<double> ratio = value.ratio;
    if (!ratio) {
      // Without a given ratio the content's own proportions count, taken from its size for an
      // empty proposal. If either side is 0, as for a missing image, there is no ratio and the
      // proposal passes unchanged.
      const Size ideal = sizeThatFits(*value.content, {}, inherited);
      if (ideal.width > 0 && ideal.height > 0) ratio = ideal.width / ideal.height;
    }
    if (!ratio) return proposal;
    const std::optional<double> w = Finite(proposal.width);
    const std::optional<double> h = Finite(proposal.height);
    if (w && h) {
      const bool wider = *w / *h > *ratio;  // the proposal is wider than the ratio
      // Example with ratio 2 and an offer of 300 by 100, which is wider than the ratio: fit keeps
      // the height and gives 200 by 100, fill keeps the width and gives 300 by 150.
      const bool byWidth = (value.contentMode == ContentMode::fill) == wider;
      return byWidth ? ProposedSize{*w, *w / *ratio} : ProposedSize{*h * *ratio, *h};
    }
    // With one usable dimension the other follows from the ratio, and fit and fill give the same
    // result.
    if (w) return ProposedSize{*w, *w / *ratio};
    if (h) return ProposedSize{*h * *ratio, *h};
    // With no usable dimension the content's ideal width is kept and the height adapted: 40 by 40
    // with ratio 2 gives 40 by 20.
    const Size ideal = sizeThatFits(*value.content, {}, inherited);
    return ProposedSize{ideal.width, ideal.width / *ratio};
  }
  Size size(const AspectRatioNode& value, ProposedSize proposal, Inherited inherited) {
    // The ratio shapes only the offer; the view takes the size its content chooses, so a
    // non-resizable image keeps its own size.
    return sizeThatFits(*value.content, aspectProposal(value, proposal, inherited), inherited);
  }
  LayoutNode place(const AspectRatioNode& value, Point origin, ProposedSize proposal, Inherited inherited) {
    return passThroughPlace(AspectRatioNode{value.content, value.ratio, value.contentMode}, origin,
                            aspectProposal(value, proposal, inherited), inherited);
  }

  // --- Wrappers that change drawing or what the content inherits, not layout
  Size size(const ShadowNode& v, ProposedSize p, Inherited i) { return passThroughSize(v, p, i); }
  LayoutNode place(const ShadowNode& v, Point o, ProposedSize p, Inherited i) {
    LayoutNode laidOut = passThroughPlace(v, o, p, i);
    // The shadow is only recorded; the frame does not grow to hold it.
    laidOut.shadow = LaidOutShadow{v.color, v.radius, v.x, v.y};
    return laidOut;
  }
  Size size(const MonospacedDigitNode& v, ProposedSize p, Inherited i) {
    // `i` is this call's own copy. The flag is set here and in place alike, because a text
    // measured without it could get another width than the one it is placed with.
    i.monospacedDigit = true;
    return passThroughSize(v, p, i);
  }
  LayoutNode place(const MonospacedDigitNode& v, Point o, ProposedSize p, Inherited i) {
    i.monospacedDigit = true;
    return passThroughPlace(v, o, p, i);
  }
  Size size(const ClippedNode& v, ProposedSize p, Inherited i) { return passThroughSize(v, p, i); }
  LayoutNode place(const ClippedNode& v, Point o, ProposedSize p, Inherited i) {
    LayoutNode laidOut = passThroughPlace(v, o, p, i);
    laidOut.clips = true;
    laidOut.clipAntialiased = v.antialiased;
    return laidOut;
  }
  // The stand-in's presentations have no safe-area insets, so ignoring them
  // changes no frame.
  Size size(const IgnoresSafeAreaNode& v, ProposedSize p, Inherited i) { return passThroughSize(v, p, i); }
  LayoutNode place(const IgnoresSafeAreaNode& v, Point o, ProposedSize p, Inherited i) { return passThroughPlace(v, o, p, i); }
  Size size(const ActivityBackgroundTintNode& v, ProposedSize p, Inherited i) { return passThroughSize(v, p, i); }
  LayoutNode place(const ActivityBackgroundTintNode& v, Point o, ProposedSize p, Inherited i) {
    LayoutNode laidOut = passThroughPlace(v, o, p, i);
    laidOut.activityBackgroundTint = v.color;
    return laidOut;
  }
  Size size(const ActivitySystemActionForegroundColorNode& v, ProposedSize p, Inherited i) { return passThroughSize(v, p, i); }
  LayoutNode place(const ActivitySystemActionForegroundColorNode& v, Point o, ProposedSize p, Inherited i) {
    // The color has no field of its own in the laid-out node; it travels in the facts that Start
    // collects.
    return passThroughPlace(v, o, p, i);
  }
  Size size(const ExpandedRegionNode& v, ProposedSize p, Inherited i) { return passThroughSize(v, p, i); }
  LayoutNode place(const ExpandedRegionNode& v, Point o, ProposedSize p, Inherited i) { return passThroughPlace(v, o, p, i); }

  // Held by reference, so the environment must outlive the layouter; both functions below keep the
  // layouter as a local.
  const LayoutEnvironment& environment_;
  // Lives as long as the layouter, so sizes are not carried from one layout call to the next.
  std::map<std::tuple<std::string, double, int, bool, double, double>, Size> measured_;
};

}  // namespace

namespace {
// An offer that is not a number is no offer; a negative one is 0.
ProposedSize Sanitized(ProposedSize proposal) {
  for (auto* length : {&proposal.width, &proposal.height}) {
    // This has to come before the next line, where std::max(0.0, NaN) would yield 0 and turn a
    // meaningless offer into an offer of no space. Infinity passes through as an unlimited offer.
    if (*length && std::isnan(**length)) length->reset();
    if (*length) **length = std::max(0.0, **length);
  }
  return proposal;
}
}  // namespace

// Frames in the returned tree are in the coordinate space of `origin`, not relative to their
// parents, because each place call passes absolute points down.
LayoutNode LayOut(const View& view, ProposedSize proposal, const LayoutEnvironment& environment, Point origin) {
  Layouter layouter(environment);
  if (!std::isfinite(origin.x)) origin.x = 0;
  if (!std::isfinite(origin.y)) origin.y = 0;
  return layouter.place(*view.node(), origin, Sanitized(proposal), Inherited{});
}

// A separate layouter is used, so calling this and then LayOut measures the texts again.
Size SizeThatFits(const View& view, ProposedSize proposal, const LayoutEnvironment& environment) {
  Layouter layouter(environment);
  return layouter.sizeThatFits(*view.node(), Sanitized(proposal), Inherited{});
}

}  // namespace platform::widgetkit
