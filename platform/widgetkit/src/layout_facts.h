// The kind name of each view node and the facts a description shows for it.
#pragma once

#include <string>

#include <platform/foundation/value.h>

#include "view_node.h"

namespace platform::widgetkit::internal {

std::string AlignmentName(HorizontalAlignment alignment);
std::string AlignmentName(Alignment alignment);
// ["leading", "bottom"], or "all" for every edge.
platform::Value EdgesValue(EdgeSet edges);
// The colour's hex text, or the null marker for none.
platform::Value ColorValue(const std::optional<Color>& color);
// A length of the description: rounded to a thousandth of a point; infinity
// as the text "infinity".
platform::Value LengthValue(double length);

inline const char* KindName(const EmptyNode&) { return "EmptyView"; }
inline const char* KindName(const TextNode&) { return "Text"; }
inline const char* KindName(const ImageNode&) { return "Image"; }
inline const char* KindName(const VStackNode&) { return "VStack"; }
inline const char* KindName(const ShadowNode&) { return "Shadow"; }
inline const char* KindName(const MonospacedDigitNode&) { return "MonospacedDigit"; }
inline const char* KindName(const FrameNode&) { return "Frame"; }
inline const char* KindName(const PaddingNode&) { return "Padding"; }
inline const char* KindName(const BackgroundNode&) { return "Background"; }
inline const char* KindName(const AspectRatioNode&) { return "AspectRatio"; }
inline const char* KindName(const ClippedNode&) { return "Clipped"; }
inline const char* KindName(const IgnoresSafeAreaNode&) { return "IgnoresSafeArea"; }
inline const char* KindName(const ActivityBackgroundTintNode&) { return "ActivityBackgroundTint"; }
inline const char* KindName(const ActivitySystemActionForegroundColorNode&) {
  return "ActivitySystemActionForegroundColor";
}
inline const char* KindName(const ExpandedRegionNode&) { return "DynamicIslandExpandedRegion"; }

platform::Dictionary Facts(const EmptyNode&);
platform::Dictionary Facts(const TextNode&);
platform::Dictionary Facts(const ImageNode&);
platform::Dictionary Facts(const VStackNode&);
platform::Dictionary Facts(const ShadowNode&);
platform::Dictionary Facts(const MonospacedDigitNode&);
platform::Dictionary Facts(const FrameNode&);
platform::Dictionary Facts(const PaddingNode&);
platform::Dictionary Facts(const BackgroundNode&);
platform::Dictionary Facts(const AspectRatioNode&);
platform::Dictionary Facts(const ClippedNode&);
platform::Dictionary Facts(const IgnoresSafeAreaNode&);
platform::Dictionary Facts(const ActivityBackgroundTintNode&);
platform::Dictionary Facts(const ActivitySystemActionForegroundColorNode&);
platform::Dictionary Facts(const ExpandedRegionNode&);

}  // namespace platform::widgetkit::internal
