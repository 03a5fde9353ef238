#include <platform/liveactivities/live_activity_attributes.h>

#include <gtest/gtest.h>

namespace {

using platform::liveactivities::DefaultLiveActivityAttributes;

struct ReadCase {
  const char* json;  // the value of "v"
  std::optional<std::string> text;
  std::optional<double> real;
  std::optional<std::int64_t> integer;
};

class ValueReads : public testing::TestWithParam<ReadCase> {};

TEST_P(ValueReads, GiveOnlyTheKindTheValueWasWrittenAs) {
  const ReadCase& c = GetParam();
  auto attributes = DefaultLiveActivityAttributes::fromJSON(std::string(R"({"data": {"v": )") + c.json + "}}");
  ASSERT_TRUE(attributes);
  const auto& value = attributes->data.at("v");
  EXPECT_EQ(value.asString(), c.text);
  EXPECT_EQ(value.asDouble(), c.real);
  EXPECT_EQ(value.asInt(), c.integer);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueReads,
    testing::Values(ReadCase{"3600", {}, {}, 3600}, ReadCase{"-7", {}, {}, -7},
                    ReadCase{"60.25", {}, 60.25, {}}, ReadCase{"1e3", {}, 1000.0, {}},
                    ReadCase{"1.0", {}, 1.0, {}},
                    // Above the signed range: neither an integer nor a double.
                    ReadCase{"18446744073709551615", {}, {}, {}},
                    ReadCase{R"("3600")", "3600", {}, {}}, ReadCase{R"("")", "", {}, {}},
                    ReadCase{"true", {}, {}, {}}, ReadCase{"null", {}, {}, {}},
                    ReadCase{"[1]", {}, {}, {}}, ReadCase{R"({"a": 1})", {}, {}, {}}));

TEST(DefaultLiveActivityAttributes, KeepsKeysExactly) {
  auto attributes =
      DefaultLiveActivityAttributes::fromJSON(R"({"data": {"endTimestamp": 1, "EndTimestamp": 2, "x": "y"}})");
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->data.size(), 3u);
  EXPECT_EQ(attributes->data.at("endTimestamp").asInt(), 1);
  EXPECT_EQ(attributes->data.at("EndTimestamp").asInt(), 2);
}

TEST(DefaultLiveActivityAttributes, MissingOrNullDataIsEmpty) {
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
    EXPECT_FALSE(error.empty()) << json;
  }
}

}  // namespace
