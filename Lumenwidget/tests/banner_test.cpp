// The banner decision and the views it builds, in-process on a virtual clock.
#include <Lumenwidget/LumenwidgetBundle.h>

#include <gtest/gtest.h>

#include <platform/foundation/clock.h>
#include <platform/foundation/json.h>
#include <platform/widgetkit/layout.h>
#include <platform/widgetkit/system_side.h>
#include <platform/widgetkit/tree_description.h>

namespace {

using platform::liveactivities::DefaultLiveActivityAttributes;
using namespace platform::widgetkit;

constexpr double kNow = 1798725600;  // 2026-12-31 14:00:00 UTC

// One row of the decision table. The end field is compared only where countsDown is true, so the
// other rows carry a 0 there.
struct DecisionCase {
  const char* data;
  bool countsDown;
  double end;  // when it counts down
  const char* description;
};

// Passes the date in directly, so no clock has to be set. The rows around kNow pin the strict
// comparison: 1798725599 and 1798725600 give no countdown, while 1798725660.25 does. The row with
// 18446744073709551615 lies beyond the signed 64-bit range and must not turn into an end in the
// far future. Differently cased keys count as missing.
TEST(LumenwidgetBanner, Decision) {
  const DecisionCase cases[] = {
      {R"({})", false, 0, ""},
      {R"({"descriptionText": "Feed your pet"})", false, 0, "Feed your pet"},
      {R"({"endTimestamp": 1798729200, "descriptionText": "Feed your pet"})", true, 1798729200, "Feed your pet"},
      {R"({"endTimestamp": 1798725660.25})", true, 1798725660.25, ""},
      {R"({"endTimestamp": 0})", false, 0, ""},
      {R"({"endTimestamp": 0.0})", false, 0, ""},
      {R"({"endTimestamp": -3600})", false, 0, ""},
      {R"({"endTimestamp": 1798725599})", false, 0, ""},
      {R"({"endTimestamp": 1798725600})", false, 0, ""},  // ends now: not later, so no countdown
      {R"({"endTimestamp": "1798729200"})", false, 0, ""},
      {R"({"endTimestamp": "soon"})", false, 0, ""},
      {R"({"endTimestamp": true})", false, 0, ""},
      {R"({"endTimestamp": 18446744073709551615})", false, 0, ""},
      {R"({"EndTimestamp": 1798729200, "descriptiontext": "x"})", false, 0, ""},
      {R"({"endTimestamp": 1798729200, "descriptionText": 42})", true, 1798729200, ""},
      {R"({"endTimestamp": 1798729200, "descriptionText": {"text": "x"}})", true, 1798729200, ""},
      {R"({"descriptionText": "  spaced\nlines  "})", false, 0, "  spaced\nlines  "},
  };
  for (const DecisionCase& c : cases) {
    // Goes through the attributes' JSON reader, so whether a number arrives as an integer or a
    // double is decided there and not by the test.
    auto attributes = DefaultLiveActivityAttributes::fromJSON(std::string(R"({"data": )") + c.data + "}");
    ASSERT_TRUE(attributes) << c.data;
    const LumenwidgetBanner banner = LumenwidgetBanner::fromData(attributes->data, platform::Date{kNow});
    EXPECT_EQ(banner.countdown.has_value(), c.countsDown) << c.data;
    // A mismatch has been reported by the line above; this guard keeps the test from reading an
    // interval that is not there.
    if (banner.countdown && c.countsDown) {
      EXPECT_EQ(banner.countdown->start, platform::Date{kNow}) << c.data;
      EXPECT_EQ(banner.countdown->end, platform::Date{c.end}) << c.data;
    }
    EXPECT_EQ(banner.descriptionText, c.description) << c.data;
  }
}

class LumenwidgetViews : public testing::Test {
 protected:
  // Sets the clock back to kNow before each test, so the one that moves it does not affect the
  // next.
  void SetUp() override { platform::clock::UseVirtualClock(kNow); }

  // The lock-screen and island descriptions of one activity.
  std::optional<ActivityViews> Build(const char* data, const char* state = "{}") {
    auto attributes = platform::JSONObjectWithData(std::string(R"({"data": )") + data + "}");
    auto contentState = platform::JSONObjectWithData(std::string(R"({"data": )") + state + "}");
    std::string error;
    // Goes through body() and the configuration rather than calling the builders, so their wiring
    // is tested as well.
    auto views = LumenwidgetLiveActivity().body().buildActivity(*attributes, *contentState, "a1", &error);
    // ASSERT macros need a function that returns void, so the failure is just recorded here and
    // the callers assert on the optional before they use it.
    EXPECT_TRUE(views) << error;
    return views;
  }
  std::string Describe(const View& view) {
    LayoutEnvironment environment;
    // The date is taken when the view is described, not when it was built, so a test that moves
    // the clock in between changes what a timer is laid out with.
    environment.now = platform::Date::now();
    return TreeDescriptionJSON(LayOut(view, {393.0, std::nullopt}, environment));
  }
};

// The second state carries an end of 1 and another text; had either been read, the two
// descriptions would differ.
TEST_F(LumenwidgetViews, TheContentStateChangesNothing) {
  auto first = Build(R"({"endTimestamp": 1798729200, "descriptionText": "Feed"})");
  auto updated = Build(R"({"endTimestamp": 1798729200, "descriptionText": "Feed"})",
                       R"({"endTimestamp": 1, "descriptionText": "Changed", "progress": 0.5})");
  ASSERT_TRUE(first && updated);
  EXPECT_EQ(Describe(first->lockScreen), Describe(updated->lockScreen));
  // Equal descriptions could both be wrong, so the text is checked too: 1798729200 is 3600 seconds
  // after kNow.
  EXPECT_NE(Describe(first->lockScreen).find("\"1:00:00\""), std::string::npos);
}

TEST_F(LumenwidgetViews, EachBuildTakesTheClockAnew) {
  auto views = Build(R"({"endTimestamp": 1798729200})");
  // Moves the clock to exactly 1798729200, the end time, which is no longer later than now, so the
  // second build must choose the fixed text.
  platform::clock::SetVirtualNow(kNow + 3600);
  auto later = Build(R"({"endTimestamp": 1798729200})");
  ASSERT_TRUE(views && later);
  EXPECT_NE(Describe(later->lockScreen).find("\"00:00:00\""), std::string::npos);
}

TEST_F(LumenwidgetViews, TheIslandIsEmpty) {
  auto views = Build(R"({"endTimestamp": 1798729200, "descriptionText": "Feed"})");
  ASSERT_TRUE(views);
  const DynamicIsland& island = views->dynamicIsland;
  ASSERT_EQ(island.expanded.size(), 1u);
  EXPECT_EQ(island.expanded[0].position, DynamicIslandExpandedRegionPosition::leading);
  EXPECT_EQ(island.expanded[0].priority, 0);
  // Comparing with the description of a fresh EmptyView keeps the test free of the description's
  // format.
  for (const View* view : {&island.expanded[0].content, &island.compactLeading, &island.compactTrailing, &island.minimal}) {
    EXPECT_EQ(Describe(*view), Describe(EmptyView()));
  }
}

TEST(LumenwidgetBundleBody, HoldsOneLiveActivityWidget) {
  const auto widgets = LumenwidgetBundle().body();
  ASSERT_EQ(widgets.size(), 1u);
  // The cast gives null for a widget of another type, so this checks the type behind the base
  // pointer.
  EXPECT_NE(dynamic_cast<const LumenwidgetLiveActivity*>(widgets[0].get()), nullptr);
  EXPECT_TRUE(widgets[0]->body().isActivityConfiguration());
}

}  // namespace
