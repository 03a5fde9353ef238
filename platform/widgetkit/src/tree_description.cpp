/*
 * Turns a laid-out tree into nested dictionaries, one per node, and on request into JSON text.
 * Both public functions use the same recursive walk, so the JSON holds what the dictionary holds.
 */
#include <platform/widgetkit/tree_description.h>

#include <platform/foundation/json.h>

#include "layout_facts.h"

namespace platform::widgetkit {
namespace {

// Trees are only as deep as the code that built them; this bound keeps a
// description within what the JSON writer takes.
constexpr int kMaxDescribedDepth = 400;

// The root has depth 0. A node at depth 400 is still described, but its children are left out
// without a mark.
platform::Dictionary Describe(const LayoutNode& node, int depth) {
  using internal::LengthValue;
  platform::Dictionary description{
      {"kind", node.kind},
      {"frame", platform::Dictionary{{"x", LengthValue(node.frame.x)},
                                     {"y", LengthValue(node.frame.y)},
                                     {"width", LengthValue(node.frame.width)},
                                     {"height", LengthValue(node.frame.height)}}},
  };
  if (node.text) {
    description.setObject(node.text->string, "text");
    description.setObject(platform::Dictionary{{"size", LengthValue(node.text->font.size)},
                                               {"weight", Font::weightName(node.text->font.weight)},
                                               {"design", Font::designName(node.text->font.design)},
                                               {"monospacedDigit", node.text->monospacedDigit}},
                          "font");
    description.setObject(node.text->color.hexDescription(), "color");
  }
  // Facts sit beside kind and frame on the same level, not in an object of their own.
  for (const auto& [key, value] : node.facts) description.setObject(value, key);
  // A leaf gets no "children" key rather than an empty array.
  if (!node.children.empty() && depth < kMaxDescribedDepth) {
    platform::Array children;
    children.reserve(node.children.size());
    for (const LayoutNode& child : node.children) children.push_back(Describe(child, depth + 1));
    description.setObject(std::move(children), "children");
  }
  return description;
}

}  // namespace

platform::Dictionary DescribeTree(const LayoutNode& root) { return Describe(root, 0); }

std::string TreeDescriptionJSON(const LayoutNode& root) {
  // If the writer fails, the text is an empty object; either way it ends with a newline.
  return platform::JSONDataWithObject(DescribeTree(root), platform::JSONWriting::PrettyPrinted).value_or("{}") + "\n";
}

}  // namespace platform::widgetkit
