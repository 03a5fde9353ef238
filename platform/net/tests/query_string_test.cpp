#include <platform/net/http_client.h>

#include <cctype>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(QueryStringTest, EncodesParametersAsServersExpect) {
  struct Case {
    const char* name;
    Dictionary parameters;
    std::string query;
  } cases[] = {
      {"keys by character code, upper case first",
       Dictionary{{"ts", 1}, {"aid", 2}, {"data", 3}, {"Zeta", 4}, {"device_id", 5}},
       "Zeta=4&aid=2&data=3&device_id=5&ts=1"},
      {"a key before the keys it begins", Dictionary{{"ab", 1}, {"a", 2}, {"a_", 3}}, "a=2&a_=3&ab=1"},
      // U+1F600 is a surrogate pair (D83D ...) and sorts before U+FF21, though
      // its UTF-8 bytes (F0 ...) sort after EF BC A1.
      {"keys by UTF-16 code units", Dictionary{{"\uFF21", 1}, {"\U0001F600", 2}}, "%F0%9F%98%80=2&%EF%BC%A1=1"},
      {"escaping",
       Dictionary{{"v", "a b\u00E9+=\r\n/?-._~"}, {"w", ":#[]@!$&'()*,;\"%<>\\^`{|}"}},
       "v=a%20b%C3%A9%2B%3D%0D%0A/?-._~&w=%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2C%3B%22%25%3C%3E%5C%5E%60%7B%7C%7D"},
      {"nested dictionaries, keys sorted at every depth",
       Dictionary{{"p", Dictionary{{"b", 2}, {"a", Dictionary{{"y", 1}, {"x", 0}}}}}},
       "p%5Ba%5D%5Bx%5D=0&p%5Ba%5D%5By%5D=1&p%5Bb%5D=2"},
      {"arrays keep their order and recurse",
       Dictionary{{"l", Array{"y", "x", Dictionary{{"k", 1}}, Array{7}}}},
       "l%5B%5D=y&l%5B%5D=x&l%5B%5D%5Bk%5D=1&l%5B%5D%5B%5D=7"},
      {"sets by their elements' text", Dictionary{{"s", Set{"b", 9, "a", 10}}}, "s%5B%5D=10&s%5B%5D=9&s%5B%5D=a&s%5B%5D=b"},
      {"the null marker gives the field alone", Dictionary{{"flag", Null{}}, {"n", Dictionary{{"m", Null{}}}}},
       "flag&n%5Bm%5D"},
      {"values as their description",
       Dictionary{{"i", -42}, {"u", 18446744073709551615ull}, {"d", 1.5}, {"w", 10.0}, {"b", true}, {7, "k"}},
       "7=k&b=1&d=1.5&i=-42&u=18446744073709551615&w=10"},
      {"empty containers give no pairs", Dictionary{{"e", Dictionary{}}, {"f", Array{}}, {"g", 1}}, "g=1"},
      {"no parameters", Dictionary{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryStringFromParameters(c.parameters), c.query) << c.name;
}

TEST(QueryStringTest, EscapesEveryByteOutsideTheKeptSet) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string escaped = PercentEscapedQueryText(all);
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    const bool kept = std::isalnum(b) || std::string_view("-._~/?").find(static_cast<char>(b)) != std::string_view::npos;
    if (b < 128 && kept) {
      expected.push_back(static_cast<char>(b));
    } else {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", b);
      expected += buffer;
    }
  }
  EXPECT_EQ(escaped, expected);
}

}  // namespace
}  // namespace platform
