// Serving the system's request: every activity's views are built, laid out
// in each presentation the system asks for, rendered and written, one file
// pair per activity and presentation.
#include <platform/widgetkit/system_side.h>

#include <cstdlib>

#include <platform/foundation/bundle.h>
#include <platform/foundation/device.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>

#include <platform/widgetkit/layout.h>
#include <platform/widgetkit/render.h>
#include <platform/widgetkit/tree_description.h>

#include "view_node.h"

namespace platform::widgetkit {
namespace {

// The island's sizes on a device with a 393-point lock screen, in points;
// the expanded island keeps 12 points from each side of the screen.
constexpr double kExpandedInset = 12;
constexpr double kExpandedHeight = 160;
// Also the least width the expanded island may shrink to.
constexpr double kCompactWidth = 52;
// Also the width of the minimal presentation, which is square.
constexpr double kIslandHeight = 37;

// Makes the root of a presentation's tree, with its frame at the origin; the caller adds the
// content as children.
LayoutNode Container(const char* kind, Presentation presentation, Size size) {
  LayoutNode node;
  node.kind = kind;
  node.frame = Rect{0, 0, size.width, size.height};
  node.facts.setObject(PresentationName(presentation), "presentation");
  return node;
}

const char* ContainerKind(Presentation presentation) {
  switch (presentation) {
    case Presentation::lockScreen: return "LockScreen";
    case Presentation::expanded: return "DynamicIslandExpanded";
    case Presentation::compactLeading: return "DynamicIslandCompactLeading";
    case Presentation::compactTrailing: return "DynamicIslandCompactTrailing";
    case Presentation::minimal: return "DynamicIslandMinimal";
  }
  return "LockScreen";
}

const char* PositionName(DynamicIslandExpandedRegionPosition position) {
  switch (position) {
    case DynamicIslandExpandedRegionPosition::leading: return "leading";
    case DynamicIslandExpandedRegionPosition::trailing: return "trailing";
    case DynamicIslandExpandedRegionPosition::center: return "center";
    case DynamicIslandExpandedRegionPosition::bottom: return "bottom";
  }
  return "leading";
}

// The expanded island: leading and trailing regions share the top row, the
// centre sits between them and the bottom region below.
void LayOutExpanded(LayoutNode& container, const DynamicIsland& island, const LayoutEnvironment& environment) {
  const double width = container.frame.width, height = container.frame.height;
  // Each region is laid out independently of the others, so nothing here keeps them from
  // overlapping. Children are drawn in the order they are added, which puts a later region on top.
  for (const DynamicIslandExpandedRegion& region : island.expanded) {
    // The wrapper makes the region a node of its own in the tree, carrying its position and
    // priority along with the content.
    View wrapped(MakeNode(ExpandedRegionNode{region.content.node(), PositionName(region.position), region.priority}));
    const bool half = region.position == DynamicIslandExpandedRegionPosition::leading ||
                      region.position == DynamicIslandExpandedRegionPosition::trailing;
    // On an island 369 points wide, leading and trailing are each offered 184.5 points, centre and
    // bottom the full 369. Every region is offered the full height.
    const ProposedSize offer{half ? width / 2 : width, height};
    // The size must be known before the origin can be, since three of the positions are measured
    // from the far edge or the middle. Measuring and laying out must use the same offer, or the
    // origin would not fit the result.
    const Size size = SizeThatFits(wrapped, offer, environment);
    Point origin;
    switch (region.position) {
      case DynamicIslandExpandedRegionPosition::leading: break;
      // A trailing region 100 points wide on a 369-point island starts at 269.
      case DynamicIslandExpandedRegionPosition::trailing: origin.x = width - size.width; break;
      case DynamicIslandExpandedRegionPosition::center: origin.x = (width - size.width) / 2; break;
      case DynamicIslandExpandedRegionPosition::bottom: origin.y = height - size.height; break;
    }
    container.children.push_back(LayOut(wrapped, offer, environment, origin));
  }
}

// The colour of the outermost activity background tint.
std::optional<Color> BackgroundTint(const LayoutNode& node) {
  // A node is asked before its children, and earlier children before later ones, so an outer tint
  // wins over any nested in it.
  if (node.activityBackgroundTint) return node.activityBackgroundTint;
  for (const LayoutNode& child : node.children) {
    if (auto tint = BackgroundTint(child)) return tint;
  }
  return std::nullopt;
}

}  // namespace

// An absent height means that the content decides it, which is so for the lock screen. The island
// presentations have fixed heights, and LayOutPresentation depends on that.
PresentationSize SizeOfPresentation(Presentation presentation, const DeviceModel& device) {
  switch (presentation) {
    case Presentation::lockScreen: return {device.lockScreenWidth, std::nullopt};
    case Presentation::expanded:
      // A 393-point screen gives 393 - 24 = 369. The lower bound takes over below 76 points, where
      // the subtraction would leave less than the compact width.
      return {std::max(kCompactWidth, device.lockScreenWidth - 2 * kExpandedInset), kExpandedHeight};
    case Presentation::compactLeading:
    case Presentation::compactTrailing: return {kCompactWidth, kIslandHeight};
    case Presentation::minimal: return {kIslandHeight, kIslandHeight};
  }
  return {device.lockScreenWidth, std::nullopt};
}

// Builds the tree, its size and its background for one presentation. Only the lock screen takes a
// background from the content's tint; the island presentations leave it unset.
PresentationLayout LayOutPresentation(const ActivityViews& views, Presentation presentation, const DeviceModel& device,
                                      const LayoutEnvironment& environment) {
  const PresentationSize offered = SizeOfPresentation(presentation, device);
  PresentationLayout result;
  if (presentation == Presentation::lockScreen) {
    // The content is laid out before its container exists, because its height becomes the
    // container's when none was offered.
    LayoutNode content = LayOut(views.lockScreen, {offered.width, offered.height}, environment);
    result.size = Size{offered.width, offered.height.value_or(content.frame.height)};
    result.tree = Container(ContainerKind(presentation), presentation, result.size);
    // The tint has to be read before the content is moved into the tree.
    result.background = BackgroundTint(content);
    result.tree.children.push_back(std::move(content));
  } else {
    // The height is read without a check, so SizeOfPresentation must give one for every
    // presentation that reaches this branch.
    result.size = Size{offered.width, *offered.height};
    result.tree = Container(ContainerKind(presentation), presentation, result.size);
    if (presentation == Presentation::expanded) {
      LayOutExpanded(result.tree, views.dynamicIsland, environment);
    } else {
      const View& view = presentation == Presentation::compactLeading    ? views.dynamicIsland.compactLeading
                         : presentation == Presentation::compactTrailing ? views.dynamicIsland.compactTrailing
                                                                         : views.dynamicIsland.minimal;
      const Size size = SizeThatFits(view, {result.size.width, result.size.height}, environment);
      // A 20 by 20 view in the 52 by 37 compact area starts at 16, 8.5. A view larger than the
      // area gets a negative origin and reaches past both sides equally.
      const Point centred{(result.size.width - size.width) / 2, (result.size.height - size.height) / 2};
      result.tree.children.push_back(LayOut(view, {result.size.width, result.size.height}, environment, centred));
    }
  }
  return result;
}

// Gathers what layout needs from the running process: the clock, the strings for the device's
// preferred languages, and the images for the requested scale.
LayoutEnvironment ExtensionEnvironment(const DeviceModel& device) {
  LayoutEnvironment environment;
  environment.now = platform::Date::now();
  environment.strings = std::make_shared<const StringTable>(
      StringTable::localizable(platform::Bundle::main(), platform::Device::current().preferredLanguages()));
  environment.assets = AssetCatalog::mainBundle(device.scale);
  return environment;
}

// Failures with single activities or files are noted and the work goes on, so false can still mean
// that most files were written. Only a missing folder or a bundle without an activity
// configuration ends it early.
bool ServeWidgetRequest(const WidgetBundle& bundle, const WidgetRequest& request, const std::string& snapshotsFolder,
                        std::vector<std::string>* errors) {
  bool ok = true;
  // Clears the result even when the caller passed no list for the messages.
  auto fail = [&](std::string line) {
    ok = false;
    if (errors) errors->push_back(std::move(line));
  };
  if (!platform::CreateDirectories(snapshotsFolder)) {
    fail("cannot make the snapshots folder " + snapshotsFolder);
    return false;
  }
  std::vector<WidgetConfiguration> configurations;
  for (const auto& widget : bundle.body()) {
    // Null entries and widgets of other kinds are skipped.
    if (widget && widget->body().isActivityConfiguration()) configurations.push_back(widget->body());
  }
  if (configurations.empty()) {
    fail("the widget bundle has no live-activity widget");
    return false;
  }
  // The system shows an activity with the configuration for its attributes
  // type; the one attributes type of these requests is the first's.
  const WidgetConfiguration& configuration = configurations.front();
  // Made once, so all activities share the same strings and images; only the clock is set anew for
  // each.
  LayoutEnvironment environment = ExtensionEnvironment(request.device);
  for (const ActivityRequest& activity : request.activities) {
    std::string why;
    const platform::Value attributes = platform::Dictionary{{"data", activity.data}};
    const platform::Value state = platform::Dictionary{{"data", activity.contentState}};
    // Each build sees the process clock at its own moment.
    auto views = configuration.buildActivity(attributes, state, activity.id, &why);
    if (!views) {
      fail("activity " + activity.id + ": " + why);
      continue;
    }
    // Set after the build and before the presentations, so that all presentations of one activity
    // are laid out for the same moment.
    environment.now = platform::Date::now();
    for (Presentation presentation : request.presentations) {
      const PresentationLayout taken = LayOutPresentation(*views, presentation, request.device, environment);
      // Both files of a pair share this path and differ only in their extension.
      const std::string base =
          platform::AppendPathComponent(snapshotsFolder, activity.id + "." + PresentationName(presentation));
      std::string encodeError = "cannot encode the PNG";
      // The tint is painted over the whole picture before the tree is drawn on it.
      auto png = Snapshot::render(taken.tree, taken.size, request.device.scale, taken.background).pngData(&encodeError);
      std::string writeError;
      // A picture that fails does not hold back its description, which is still written below.
      if (!png) {
        fail(base + ".png: " + encodeError);
      } else if (!platform::WriteFileAtomically(base + ".png", *png, 0644, &writeError)) {
        fail(base + ".png: " + writeError);
      }
      if (!platform::WriteFileAtomically(base + ".json", TreeDescriptionJSON(taken.tree), 0644, &writeError)) {
        fail(base + ".json: " + writeError);
      }
    }
  }
  return ok;
}

}  // namespace platform::widgetkit
