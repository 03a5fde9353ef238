// Building views: every call makes a new node that wraps (or replaces) the
// one it was called on, so views stay immutable and can be shared freely.
#include <platform/widgetkit/view.h>

#include <algorithm>
#include <cmath>

#include "view_node.h"

namespace platform::widgetkit {
namespace {

// The pointer is never deleted, so a view made while static objects are being destroyed still
// finds its node.
const NodePtr& EmptyNodePtr() {
  static const NodePtr* const empty = new NodePtr(MakeNode(EmptyNode{}));  // shared by every empty view
  return *empty;
}

// A length from outside is used only when it is a finite number of at least 0.
double SafeLength(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

}  // namespace

View::View() : node_(EmptyNodePtr()) {}
// A null node is replaced by the shared empty one, so the modifiers can wrap node_ without
// checking it.
View::View(std::shared_ptr<const ViewNode> node) : node_(node ? std::move(node) : EmptyNodePtr()) {}

View EmptyView() { return View(); }

View VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<View> children) {
  VStackNode stack{alignment, spacing, {}};
  // A spacing of -5 or NaN becomes 0, whereas a missing one stays missing, so that layout can
  // apply its default.
  if (stack.spacing) stack.spacing = SafeLength(*stack.spacing);
  stack.children.reserve(children.size());
  for (const View& child : children) stack.children.push_back(child.node());
  return View(MakeNode(std::move(stack)));
}

// Offsets may be negative, so only non-finite ones are reset to 0; the radius must also be at
// least 0.
View View::shadow(Color color, double radius, double x, double y) const {
  return View(MakeNode(ShadowNode{node_, color, SafeLength(radius), std::isfinite(x) ? x : 0, std::isfinite(y) ? y : 0}));
}

// Wraps the view instead of editing a text node, so it can be applied to any view, a stack of
// texts included.
View View::monospacedDigit() const { return View(MakeNode(MonospacedDigitNode{node_})); }

View View::frame(const FlexibleFrame& frame) const {
  // A bound that is not a number is no bound; a negative one is 0, and an
  // infinite minimum asks for no more than an infinite maximum would.
  auto bound = [](std::optional<double> length) -> std::optional<double> {
    if (!length || std::isnan(*length)) return std::nullopt;
    return std::max(0.0, *length);
  };
  FlexibleFrame safe = frame;
  // The order of the two loops matters little for NaN but counts for infinity: here a maximum of
  // minus infinity becomes 0, while plus infinity passes through to the next loop.
  for (auto* length : {&safe.minWidth, &safe.idealWidth, &safe.maxWidth, &safe.minHeight, &safe.idealHeight,
                       &safe.maxHeight}) {
    *length = bound(*length);
  }
  // The maxima are absent from this list on purpose of meaning: an infinite maximum is how a frame
  // takes the whole offer. Minimum and ideal lengths must be finite, so an infinite one is
  // dropped.
  for (auto* length : {&safe.minWidth, &safe.idealWidth, &safe.minHeight, &safe.idealHeight}) {
    if (*length && std::isinf(**length)) length->reset();
  }
  return View(MakeNode(FrameNode{node_, safe}));
}

// Setting minimum, ideal and maximum to one value pins that axis: a width of 40 gives 40 for all
// three. An axis left out stays unbounded. An infinite width becomes 0 here, unlike an infinite
// maxWidth in the flexible form.
View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
  FlexibleFrame fixed{.alignment = alignment};
  if (width) fixed.minWidth = fixed.idealWidth = fixed.maxWidth = SafeLength(*width);
  if (height) fixed.minHeight = fixed.idealHeight = fixed.maxHeight = SafeLength(*height);
  return frame(fixed);
}

// Only a missing length means 16; a negative or non-finite one means 0.
View View::padding(EdgeSet edges, std::optional<double> length) const {
  return View(MakeNode(PaddingNode{node_, edges, length ? SafeLength(*length) : 16.0}));
}

// The parameter called content goes behind; the view this is called on is the one the node stores
// as its content.
View View::background(Alignment alignment, View content) const {
  return View(MakeNode(BackgroundNode{node_, content.node(), alignment}));
}

View View::aspectRatio(std::optional<double> ratio, ContentMode contentMode) const {
  // A ratio of 0, below 0 or not finite counts as not given, which leaves the choice of ratio to
  // layout.
  if (ratio && !(std::isfinite(*ratio) && *ratio > 0)) ratio.reset();
  return View(MakeNode(AspectRatioNode{node_, ratio, contentMode}));
}

View View::clipped(bool antialiased) const { return View(MakeNode(ClippedNode{node_, antialiased})); }

View View::ignoresSafeArea(SafeAreaRegions regions, EdgeSet edges) const {
  return View(MakeNode(IgnoresSafeAreaNode{node_, regions, edges}));
}

View View::activityBackgroundTint(std::optional<Color> color) const {
  return View(MakeNode(ActivityBackgroundTintNode{node_, color}));
}

View View::activitySystemActionForegroundColor(std::optional<Color> color) const {
  return View(MakeNode(ActivitySystemActionForegroundColorNode{node_, color}));
}

// The node must hold a TextNode, because font and foregroundColor read it with std::get, which
// throws for any other kind.
Text::Text(std::shared_ptr<const ViewNode> node) : View(std::move(node)) {}
Text::Text(LocalizedStringKey key) : View(MakeNode(TextNode{std::move(key), std::nullopt, std::nullopt})) {}
Text::Text(TimerInterval timerInterval, std::optional<platform::Date> pauseTime, bool countsDown, bool showsHours)
    : View(MakeNode(TextNode{TimerContent{timerInterval, pauseTime, countsDown, showsHours}, std::nullopt,
                             std::nullopt})) {}

Text Text::verbatim(std::string content) {
  return Text(MakeNode(TextNode{VerbatimContent{std::move(content)}, std::nullopt, std::nullopt}));
}

// Copies the text node, changes the copy and wraps it as a Text again, so calls can be chained and
// the last font wins. Passing nullopt removes a font set earlier.
Text Text::font(std::optional<Font> font) const {
  TextNode text = std::get<TextNode>(node_->value);
  text.font = font;
  return Text(MakeNode(std::move(text)));
}

Text Text::foregroundColor(std::optional<Color> color) const {
  TextNode text = std::get<TextNode>(node_->value);
  text.color = color;
  return Text(MakeNode(std::move(text)));
}

Image::Image(std::shared_ptr<const ViewNode> node) : View(std::move(node)) {}
Image::Image(std::string name) : View(MakeNode(ImageNode{std::move(name), false, {}, ResizingMode::stretch})) {}

// Works on a copy like Text::font, and likewise relies on the node holding an ImageNode.
Image Image::resizable(EdgeInsets capInsets, ResizingMode resizingMode) const {
  ImageNode image = std::get<ImageNode>(node_->value);
  image.resizable = true;
  image.capInsets = EdgeInsets{SafeLength(capInsets.top), SafeLength(capInsets.leading), SafeLength(capInsets.bottom),
                               SafeLength(capInsets.trailing)};
  image.resizingMode = resizingMode;
  return Image(MakeNode(std::move(image)));
}

}  // namespace platform::widgetkit
