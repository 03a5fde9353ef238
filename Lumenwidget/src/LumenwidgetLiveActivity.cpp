/*
 * Turns an activity's data dictionary into a lock-screen view and an island of empty views. body()
 * gives the framework two static builders. lockScreenContent() reads the clock once and passes
 * that date to fromData(), which settles whether a timer or the fixed text is shown; the rest of
 * the builder is layout.
 */
#include <Lumenwidget/LumenwidgetLiveActivity.h>

using namespace platform::widgetkit;

namespace {

constexpr const char kEndTimestampKey[] = "endTimestamp";
constexpr const char kDescriptionTextKey[] = "descriptionText";

}  // namespace

double LumenwidgetEndTimestamp(const platform::liveactivities::LiveActivityDictionary& data) {
  auto found = data.find(kEndTimestampKey);
  if (found == data.end()) return 0;
  if (auto real = found->second.asDouble()) return *real;
  // The push service hands a JSON integer over as an integer, never as a
  // double: hence the second reading.
  if (auto integer = found->second.asInt()) return static_cast<double>(*integer);
  // A value that is neither number ends here, so an end time sent as the text "1798729200" counts
  // as missing.
  return 0;
}

LumenwidgetBanner LumenwidgetBanner::fromData(const platform::liveactivities::LiveActivityDictionary& data,
                                              platform::Date now) {
  LumenwidgetBanner banner;
  const double end = LumenwidgetEndTimestamp(data);
  const platform::Date endDate{end};
  // The first test keeps 0, the mark of a missing end, from counting even on a clock set before
  // 1970. The second is strict, so the interval's start lies before its end.
  if (end > 0 && endDate > now) banner.countdown = TimerInterval{now, endDate};
  if (auto found = data.find(kDescriptionTextKey); found != data.end()) {
    banner.descriptionText = found->second.asString().value_or("");
  }
  return banner;
}

View LumenwidgetLiveActivity::lockScreenContent(const Context& context) {
  const LumenwidgetBanner banner = LumenwidgetBanner::fromData(context.attributes.data, platform::Date::now());
  const Text countdownText = banner.countdown ? Text(*banner.countdown, std::nullopt, true, true)
                                              : Text(LocalizedStringKey{kFixedCountdownKey});
  const View countdownLine = countdownText.font(Font::system(34, Font::Weight::bold, Font::Design::default_))
                                 .foregroundColor(Color::white)
                                 .shadow(Color::black.opacity(1.0), 2, 1, 1)
                                 .monospacedDigit();
  const View descriptionLine = Text::verbatim(banner.descriptionText)
                                   .font(Font::system(14, Font::Weight::medium, Font::Design::default_))
                                   .foregroundColor(Color::white)
                                   .shadow(Color::black.opacity(1.0), 1, 0.5, 0.5);
  // The order of modifiers matters: 160 of frame plus 20 of bottom padding make 180 points, and
  // the background comes after both so that the image spans them. The clip follows the background
  // because a filling image may reach past those bounds.
  return VStack(HorizontalAlignment::leading, 0, {countdownLine, descriptionLine})
      .frame({.maxWidth = kInfinity, .minHeight = 160, .maxHeight = 160, .alignment = Alignment::bottomLeading})
      .padding(Edge::leading, 20)
      .padding(Edge::bottom, 20)
      .background(Alignment::center, Image(kBannerImageName)
                                         .resizable(EdgeInsets{0, 0, 0, 0}, ResizingMode::stretch)
                                         .aspectRatio(std::nullopt, ContentMode::fill))
      .clipped(false)
      .ignoresSafeArea(SafeAreaRegions::all, EdgeSet::all)
      .activityBackgroundTint(Color::clear)
      .activitySystemActionForegroundColor(Color::white);
}

DynamicIsland LumenwidgetLiveActivity::dynamicIsland(const Context&) {
  DynamicIsland island;
  island.expanded.push_back({DynamicIslandExpandedRegionPosition::leading, 0, EmptyView()});
  island.compactLeading = EmptyView();
  island.compactTrailing = EmptyView();
  island.minimal = EmptyView();
  return island;
}

// Both builders are static, so the configuration needs no pointer back to this widget, which may
// be a temporary.
WidgetConfiguration LumenwidgetLiveActivity::body() const {
  return ActivityConfiguration<Attributes>(&LumenwidgetLiveActivity::lockScreenContent,
                                           &LumenwidgetLiveActivity::dynamicIsland);
}
