#include <platform/foundation/json.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(JsonTest, WritesCompactInDictionaryOrder) {
  Value v(Dictionary{
      {"z", 1},
      {"a", Array{true, false, Value::null(), -5, std::uint64_t{18446744073709551615ull}}},
      {"d", Array{10.0, 1.5, 0.1, -0.0, 1e21}},
      {"s", "q\"b\\s/\n\t\x01\xC3\xA9"},
      {"e", Dictionary{}},
      {"ea", Array{}},
  });
  EXPECT_EQ(JSONDataWithObject(v),
            "{\"z\":1,\"a\":[true,false,null,-5,18446744073709551615],\"d\":[10,1.5,0.1,-0,1e+21],"
            "\"s\":\"q\\\"b\\\\s/\\n\\t\\u0001\xC3\xA9\",\"e\":{},\"ea\":[]}");
}

TEST(JsonTest, PrettyPrintsMembersOnTheirOwnLines) {
  Value v(Dictionary{{"a", 1}, {"b", Array{"x", Dictionary{{"c", Value::null()}}}}, {"e", Array{}}});
  EXPECT_EQ(JSONDataWithObject(v, JSONWriting::PrettyPrinted),
            "{\n"
            "  \"a\" : 1,\n"
            "  \"b\" : [\n"
            "    \"x\",\n"
            "    {\n"
            "      \"c\" : null\n"
            "    }\n"
            "  ],\n"
            "  \"e\" : []\n"
            "}");
}

TEST(JsonTest, MalformedUTF8IsReplacedWhenWriting) {
  Value v(Array{"a\xFF" "b\xC3", "\xED\xA0\x80", "\xF0\x9F\x98\x80"});
  auto text = JSONDataWithObject(v);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "[\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\",\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"\xF0\x9F\x98\x80\"]");
  EXPECT_TRUE(JSONObjectWithData(*text));
}

TEST(JsonTest, InvalidObjectsAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Value value;
  } cases[] = {
      {"top-level text", Value("a")},
      {"top-level number", Value(1)},
      {"top-level null", Value::null()},
      {"nothing", Value()},
      {"date", Value(Array{Date{1}})},
      {"data", Value(Array{Data{1}})},
      {"set", Value(Array{Set{1}})},
      {"object", Value(Array{std::make_shared<Object>()})},
      {"nan", Value(Array{std::nan("")})},
      {"infinity", Value(Dictionary{{"a", Array{inf}}})},
      {"number key", Value(Dictionary{{1, "a"}})},
      {"nested number key", Value(Array{Dictionary{{"a", Dictionary{{Value::null(), 1}}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(IsValidJSONObject(c.value));
    std::string error;
    EXPECT_EQ(JSONDataWithObject(c.value, JSONWriting::Compact, &error), std::nullopt);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(IsValidJSONObject(Value(Array{})));
  EXPECT_TRUE(IsValidJSONObject(Value(Dictionary{{"a", Array{1, 1.5, "s", true, Value::null()}}})));
}

TEST(JsonTest, ReadsNumbersByKindAndKeepsDocumentOrder) {
  auto v = JSONObjectWithData(
      R"( {"b": 1, "a": [-1, 9223372036854775807, 9223372036854775808, 18446744073709551616, 1.5, 1e2, 0.0],
          "c": {"t": true, "f": false, "n": null, "s": "\u00e9\ud83d\ude00\n"}, "b": 2} )");
  ASSERT_TRUE(v);
  const Dictionary* d = v->asDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->allKeys(), (std::vector<Value>{"b", "a", "c"}));
  EXPECT_EQ(d->objectForKey("b"), Value(2));  // a repeated key: the last value wins

  Array a = *d->objectForKey("a").asArray();
  Value::Kind kinds[] = {Value::Kind::Int,    Value::Kind::Int,    Value::Kind::UInt,  Value::Kind::Double,
                         Value::Kind::Double, Value::Kind::Double, Value::Kind::Double};
  ASSERT_EQ(a.size(), std::size(kinds));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].kind(), kinds[i]) << i;
  EXPECT_EQ(a[1].int64Value(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(a[2].uint64Value(), std::uint64_t{1} << 63);
  EXPECT_EQ(a[5].doubleValue(), 100.0);

  Dictionary c = *d->objectForKey("c").asDictionary();
  EXPECT_EQ(c.objectForKey("t").kind(), Value::Kind::Bool);
  EXPECT_TRUE(c.objectForKey("n").isNull());
  EXPECT_EQ(c.objectForKey("s"), Value("\xC3\xA9\xF0\x9F\x98\x80\n"));
}

TEST(JsonTest, RoundTripsWhatItWrites) {
  Value v(Array{Dictionary{{"k", "v"}, {"n", Array{1, -2, 3.25, std::uint64_t{1} << 63}}}, "x", false});
  for (auto mode : {JSONWriting::Compact, JSONWriting::PrettyPrinted}) {
    auto text = JSONDataWithObject(v, mode);
    ASSERT_TRUE(text);
    EXPECT_EQ(JSONObjectWithData(*text), v);
  }
  // The read containers can be changed.
  auto read = JSONObjectWithData("[{\"a\":1}]");
  ASSERT_TRUE(read);
  (*read->asArray())[0].asDictionary()->setObject(2, "b");
  read->asArray()->push_back("c");
  EXPECT_EQ(JSONDataWithObject(*read), "[{\"a\":1,\"b\":2},\"c\"]");
}

TEST(JsonTest, BadDocumentsGiveNothingAndAReason) {
  const char* cases[] = {
      "",
      "   ",
      "garbage",
      "{\"a\":1",
      "{\"a\":1}}",
      "{\"a\":1} x",
      "[1,]",
      "{a:1}",
      "[01]",
      "[NaN]",
      "[\"\xFF\"]",            // not UTF-8
      "[\"\xC0\xAF\"]",        // overlong
      "[\"\\ud800\"]",         // lone surrogate
      "[\"a\nb\"]",            // raw control character
      "[1] // comment",
      "\"text\"",              // a top level that is no container
      "42",
      "null",
  };
  for (const char* json : cases) {
    std::string error;
    EXPECT_EQ(JSONObjectWithData(json, &error), std::nullopt) << json;
    EXPECT_FALSE(error.empty()) << json;
  }
  for (std::string withNul : {std::string("[1]\0", 4), std::string("[1]\0 garbage", 12)})
    EXPECT_EQ(JSONObjectWithData(withNul), std::nullopt);
}

TEST(JsonTest, DeepNestingIsRefusedNotOverflowed) {
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  EXPECT_EQ(JSONObjectWithData(deep), std::nullopt);
  std::string fine(100, '[');
  fine += std::string(100, ']');
  EXPECT_TRUE(JSONObjectWithData(fine));
}

}  // namespace
}  // namespace platform
