#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <gtest/gtest.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/json.h>

#include <cstdlib>
#include <limits>

using platform::Value;

TEST(TovelAPIExtensionsTest, EmptinessRule) {
  struct Case {
    Value value;
    bool empty;
    const char* what;
  };
  const Case cases[] = {
      {Value(), true, "nothing"},
      {Value::null(), true, "null marker"},
      {Value(""), true, "empty text"},
      {Value("<null>"), true, "<null>"},
      {Value("(null)"), true, "(null)"},
      {Value(" "), false, "a blank"},
      {Value("\n"), false, "a line break"},
      {Value("0"), false, "0"},
      {Value("NULL"), false, "NULL"},
      {Value("(NULL)"), false, "(NULL)"},
      {Value("<null> "), false, "<null> with a trailing blank"},
      {Value(" (null)"), false, "(null) with a leading blank"},
      {Value(0), false, "the number 0"},
      {Value(false), false, "false"},
      {Value(platform::Array{}), false, "an empty array"},
      {Value(platform::Dictionary{}), false, "an empty dictionary"},
      {Value(platform::Data{}), false, "empty data"},
  };
  for (const auto& c : cases) EXPECT_EQ(TovelAPIExtensions::isEmpty(c.value), c.empty) << c.what;
}

TEST(TovelAPIExtensionsTest, StringWithFormat) {
  EXPECT_EQ(StringWithFormat("%@ - %@", {"a", Value()}), "a - (null)");
  EXPECT_EQ(StringWithFormat("%@%@", {"TovelSenderId.", "key"}), "TovelSenderId.key");
  EXPECT_EQ(StringWithFormat("/%@/%@/%@", {"api", "v1", "k"}), "/api/v1/k");
  EXPECT_EQ(StringWithFormat("%02lX", {10}), "0A");
  EXPECT_EQ(StringWithFormat("%@", {Value::null()}), "<null>");
  EXPECT_EQ(StringWithFormat("%@", {std::numeric_limits<std::int64_t>::max()}), "9223372036854775807");
}

TEST(TovelAPIExtensionsTest, AppStateNames) {
  EXPECT_EQ(NSStringFromAppState(1), "ON START");
  EXPECT_EQ(NSStringFromAppState(2), "ON BACKGROUND");
  EXPECT_EQ(NSStringFromAppState(3), "ON FOREGROUND");
  EXPECT_EQ(NSStringFromAppState(4), "ON STOP");
  for (std::int64_t other : {0, 5, -1}) EXPECT_FALSE(NSStringFromAppState(other)) << other;
}

namespace {
platform::UUID UUIDFromBytes(std::initializer_list<std::uint8_t> bytes) {
  platform::UUID::Bytes b{};
  std::size_t i = 0;
  for (auto byte : bytes) b[i++] = byte;
  return platform::UUID(b);
}
}  // namespace

TEST(TovelAPIExtensionsTest, UUIDHalvesAreBigEndianSigned) {
  auto top = UUIDFromBytes({0x80, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(TovelAPIExtensions::getMostSignificantBits(top), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(TovelAPIExtensions::getLeastSignificantBits(top), -1);
  auto one = UUIDFromBytes({0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  EXPECT_EQ(TovelAPIExtensions::getMostSignificantBits(one), 1);
  EXPECT_EQ(TovelAPIExtensions::getLeastSignificantBits(one), 0x0102030405060708);
}

TEST(TovelAPIExtensionsTest, LowercaseUUIDString) {
  auto uuid = platform::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(TovelAPIExtensions::lowercaseUUIDString(*uuid), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(TovelAPIExtensions::lowercaseUUIDString(platform::UUID::random()).size(), 36u);
}

TEST(TovelAPIExtensionsTest, DaysBetweenDatesDropTheRestOfADay) {
  const platform::Date from{1714558830};  // 2024-05-01 10:20:30 UTC
  EXPECT_EQ(TovelAPIExtensions::daysFromDate(from, from.addingTimeInterval(23 * 3600)), 0);
  EXPECT_EQ(TovelAPIExtensions::daysFromDate(from, from.addingTimeInterval(25 * 3600)), 1);
  EXPECT_EQ(TovelAPIExtensions::daysFromDate(from, from.addingTimeInterval(-25 * 3600)), -1);
  EXPECT_EQ(TovelAPIExtensions::daysFromDate(from, from.addingTimeInterval(10 * 86400 + 60)), 10);
}

TEST(TovelAPIExtensionsTest, Base64OfDictionaryIsOneLineOfPrettyJSON) {
  EXPECT_FALSE(TovelAPIExtensions::base64EncodedString(platform::Dictionary{}));
  EXPECT_FALSE(TovelAPIExtensions::base64EncodedString(platform::Dictionary{{"when", platform::Date{0}}}));
  EXPECT_FALSE(TovelAPIExtensions::base64EncodedString(platform::Dictionary{{1, "non-text key"}}));

  auto text = TovelAPIExtensions::base64EncodedString(platform::Dictionary{{"name", "value"}});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find_first_of("\r\n"), std::string::npos);
  auto bytes = platform::Base64Decode(*text);
  ASSERT_TRUE(bytes);
  const std::string json(bytes->begin(), bytes->end());
  EXPECT_NE(json.find('\n'), std::string::npos) << "pretty-printed: members on lines of their own";
  auto parsed = platform::JSONObjectWithData(json);
  ASSERT_TRUE(parsed && parsed->isDictionary());
  EXPECT_EQ(parsed->asDictionary()->objectForKey("name"), Value("value"));
}
