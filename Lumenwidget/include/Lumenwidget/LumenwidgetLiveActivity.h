// The live-activity widget: the lock-screen banner of a host game's live
// activity (a countdown to an end time and a line of text over the banner
// image) and its Dynamic Island, whose regions are all empty.
//
// The activities are started by the push service, with its default
// attributes; the widget reads only their data dictionary, as fixed at the
// start:
//
//   key                read as                                      otherwise
//   "endTimestamp"     seconds since 1970: a double, else an         0
//                      integer converted to a double
//   "descriptionText"  text                                         ""
//
// The countdown runs while the end time is above 0 and later than the
// moment the banner is built (the process clock's date); otherwise the line
// shows the fixed text "00:00:00", looked up in the extension's string table.
// The activity's content state is not read. The widget keeps no state, opens
// no connection, writes and logs nothing.
//
//   auto banner = LumenwidgetBanner::fromData(context.attributes.data, platform::Date::now());
//   banner.countdown.has_value();   // a live timer, or the fixed text
//
// Threads: the platform calls the builders on the main thread; the banner
// decision is a pure function, usable from any thread.
#pragma once

#include <optional>
#include <string>

#include <platform/liveactivities/live_activity_attributes.h>
#include <platform/widgetkit/widget.h>

// What the lock-screen banner shows, decided from the data and the date
// alone, apart from the view framework.
struct LumenwidgetBanner {
  // The countdown's interval, from the build's date to the end date; nothing
  // when the line shows the fixed text "00:00:00".
  std::optional<platform::widgetkit::TimerInterval> countdown;
  std::string descriptionText;

  static LumenwidgetBanner fromData(const platform::liveactivities::LiveActivityDictionary& data,
                                    platform::Date now);
};

// The end time of the data contract, in seconds since 1970.
double LumenwidgetEndTimestamp(const platform::liveactivities::LiveActivityDictionary& data);

class LumenwidgetLiveActivity : public platform::widgetkit::Widget {
 public:
  using Attributes = platform::liveactivities::DefaultLiveActivityAttributes;
  using Context = platform::widgetkit::ActivityViewContext<Attributes>;

  // The banner's image asset in the extension's bundle.
  static constexpr const char kBannerImageName[] = "pet-live-activity-banner";
  // The countdown line's fixed text, a key of the extension's string table.
  static constexpr const char kFixedCountdownKey[] = "00:00:00";

  platform::widgetkit::WidgetConfiguration body() const override;

  // The two builders of the configuration.
  static platform::widgetkit::View lockScreenContent(const Context& context);
  static platform::widgetkit::DynamicIsland dynamicIsland(const Context& context);
};
