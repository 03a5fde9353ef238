/*
 * Feeds short JSON texts through DefaultLiveActivityAttributes::fromJSON and checks the typed
 * reads, the keys kept, and which inputs decode to nothing or are refused.
 */
#include <platform/liveactivities/live_activity_attributes.h>

#include <gtest/gtest.h>

namespace {

using platform::liveactivities::DefaultLiveActivityAttributes;

// One JSON value with the answer expected from each reader; an empty optional means that reader
// must give nothing, so 60.25 fills only real.
struct ReadCase {
  const char* json;  // the value of "v"
  std::optional<std::string> text;
  std::optional<double> real;
  std::optional<std::int64_t> integer;
};

TEST(LiveActivityValue, ReadsOnlyAsTheKindItWasWrittenAs) {
  const ReadCase cases[] = {
      {"3600", {}, {}, 3600},
      {"-7", {}, {}, -7},
      {"60.25", {}, 60.25, {}},
      {"1e3", {}, 1000.0, {}},
      {"1.0", {}, 1.0, {}},
      // Above the signed range: neither an integer nor a double.
      {"18446744073709551615", {}, {}, {}},
      {R"("3600")", "3600", {}, {}},
      {R"("")", "", {}, {}},
      {"true", {}, {}, {}},
      {"null", {}, {}, {}},
      {"[1]", {}, {}, {}},
      {R"({"a": 1})", {}, {}, {}},
  };
  for (const ReadCase& c : cases) {
    // Splices the case into a whole object: 3600 becomes {"data": {"v": 3600}}.
    auto attributes = DefaultLiveActivityAttributes::fromJSON(std::string(R"({"data": {"v": )") + c.json + "}}");
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(attributes) << c.json;
    const auto& value = attributes->data.at("v");
    EXPECT_EQ(value.asString(), c.text) << c.json;
    EXPECT_EQ(value.asDouble(), c.real) << c.json;
    EXPECT_EQ(value.asInt(), c.integer) << c.json;
  }
}

TEST(DefaultLiveActivityAttributes, KeepsKeysExactly) {
  auto attributes =
      DefaultLiveActivityAttributes::fromJSON(R"({"data": {"endTimestamp": 1, "EndTimestamp": 2, "x": "y"}})");
  ASSERT_TRUE(attributes);
  // Keys that differ only in case stay separate entries, hence three and not two.
  EXPECT_EQ(attributes->data.size(), 3u);
  EXPECT_EQ(attributes->data.at("endTimestamp").asInt(), 1);
  EXPECT_EQ(attributes->data.at("EndTimestamp").asInt(), 2);
}

TEST(DefaultLiveActivityAttributes, MissingOrNullDataIsEmpty) {
  // The last text also shows that members other than "data" do not matter.
  for (const char* json : {"{}", R"({"data": null})", R"({"data": {}, "other": 1})"}) {
    auto attributes = DefaultLiveActivityAttributes::fromJSON(json);
    ASSERT_TRUE(attributes) << json;
    EXPECT_TRUE(attributes->data.empty()) << json;
  }
}

TEST(DefaultLiveActivityAttributes, RefusesWhatIsNotAnAttributesObject) {
  for (const char* json : {"", "[]", R"({"data": []})", R"({"data": "x"})", R"({"data": {"a": )", "\xff"}) {
    std::string error;
    EXPECT_FALSE(DefaultLiveActivityAttributes::fromJSON(json, &error)) << json;
    // Holds for texts that fail to parse and for a "data" of the wrong kind alike, so both stages
    // must give a reason.
    EXPECT_FALSE(error.empty()) << json;
  }
}

}  // namespace
