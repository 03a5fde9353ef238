// Widgets, widget bundles and live-activity configurations (WidgetKit and
// ActivityKit), and the widget bundle's main operation, which serves the
// system that shows live activities.
//
// A widget extension defines one WidgetBundle whose body lists its widgets;
// a live-activity widget's body is an ActivityConfiguration for one
// attributes type, made of two builders: the lock-screen content and the
// Dynamic Island. The platform calls both for every activity it shows, each
// time with a fresh ActivityViewContext, as often as it likes; the builders
// keep no state.
//
//   struct PetActivity : platform::widgetkit::Widget {
//     platform::widgetkit::WidgetConfiguration body() const override {
//       return platform::widgetkit::ActivityConfiguration<PetAttributes>(
//           [](const auto& context) { return LockScreen(context.attributes); },
//           [](const auto&) { return platform::widgetkit::DynamicIsland{}; });
//     }
//   };
//
// The attributes type decodes itself from JSON: a static
// `fromJSONValue(const platform::Value&, std::string* error)` answering the
// attributes or nothing, and the same for its nested `ContentState`.
//
// WidgetBundleMain serves one request of the system (see system side below)
// and returns; NSExtensionMain (extension.h) then ends the process.
//
// Threads: the main thread. Views and configurations are values; a
// configuration's builders are called on the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/value.h>

#include <platform/widgetkit/export.h>
#include <platform/widgetkit/view.h>

namespace platform::widgetkit {

// What an activity's builders are given: its attributes, as fixed at the
// start, and its content state, which may change while it runs.
template <class Attributes>
struct ActivityViewContext {
  Attributes attributes;
  typename Attributes::ContentState state;
  std::string activityID;
};

enum class DynamicIslandExpandedRegionPosition { leading, trailing, center, bottom };

struct DynamicIslandExpandedRegion {
  DynamicIslandExpandedRegionPosition position = DynamicIslandExpandedRegionPosition::leading;
  double priority = 0;
  View content;
};

// The Dynamic Island's presentations. Nothing given is an empty view.
struct DynamicIsland {
  std::vector<DynamicIslandExpandedRegion> expanded;
  View compactLeading;
  View compactTrailing;
  View minimal;
};

// The views of one activity, as its builders made them.
struct ActivityViews {
  View lockScreen;
  DynamicIsland dynamicIsland;
};

// A widget's configuration. Only live-activity configurations exist here.
class PLATFORM_WIDGETKIT_EXPORT WidgetConfiguration {
 public:
  // Builds an activity's views from the JSON of its attributes and content
  // state; nothing, with the reason, when they cannot be decoded.
  using Builder = std::function<std::optional<ActivityViews>(const platform::Value& attributes,
                                                             const platform::Value& contentState,
                                                             const std::string& activityID, std::string* error)>;
  WidgetConfiguration() = default;
  explicit WidgetConfiguration(Builder builder) : builder_(std::move(builder)) {}

  bool isActivityConfiguration() const { return static_cast<bool>(builder_); }
  std::optional<ActivityViews> buildActivity(const platform::Value& attributes, const platform::Value& contentState,
                                             const std::string& activityID, std::string* error) const;

 private:
  Builder builder_;
};

// A live-activity configuration for the attributes type.
template <class Attributes>
WidgetConfiguration ActivityConfiguration(
    std::function<View(const ActivityViewContext<Attributes>&)> lockScreen,
    std::function<DynamicIsland(const ActivityViewContext<Attributes>&)> dynamicIsland) {
  return WidgetConfiguration([lockScreen = std::move(lockScreen), dynamicIsland = std::move(dynamicIsland)](
                                 const platform::Value& attributesJSON, const platform::Value& stateJSON,
                                 const std::string& activityID, std::string* error) -> std::optional<ActivityViews> {
    auto attributes = Attributes::fromJSONValue(attributesJSON, error);
    if (!attributes) return std::nullopt;
    auto state = Attributes::ContentState::fromJSONValue(stateJSON, error);
    if (!state) return std::nullopt;
    const ActivityViewContext<Attributes> context{std::move(*attributes), std::move(*state), activityID};
    return ActivityViews{lockScreen(context), dynamicIsland(context)};
  });
}

class PLATFORM_WIDGETKIT_EXPORT Widget {
 public:
  virtual ~Widget();
  virtual WidgetConfiguration body() const = 0;
};

class PLATFORM_WIDGETKIT_EXPORT WidgetBundle {
 public:
  virtual ~WidgetBundle();
  virtual std::vector<std::shared_ptr<const Widget>> body() const = 0;
};

// The widget bundle's main operation: hands control to the platform, which
// serves the system's request with the bundle's widgets (system_side.h) and
// returns when it is done. Whether it succeeded is the process's exit status
// (extension.h).
PLATFORM_WIDGETKIT_EXPORT void WidgetBundleMain(const WidgetBundle& bundle);

}  // namespace platform::widgetkit
