#include <platform/foundation/format.h>

#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Record : Object {
  std::string description() const override { return "<Record 7>"; }
};

TEST(FormatTest, Directives) {
  struct Case {
    const char* format;
    std::vector<Value> args;
    std::string expected;
  } cases[] = {
      {"%@ - %@", {"a", Value()}, "a - (null)"},
      {"%02lX", {10}, "0A"},
      {"%02lX", {255}, "FF"},
      {"%0.2f", {2.0}, "2.00"},
      {"%@;q=%0.1g", {"en", 0.9f}, "en;q=0.9"},
      {"%@;q=%0.1g", {"en", 1.0}, "en;q=1"},
      {"%@/%@ (Scale/%0.2f)", {"a", "b", 2.0}, "a/b (Scale/2.00)"},
      {"%d", {-5}, "-5"},
      {"%i|%hhd|%zd|%qd|%jd|%td", {1, 2, 3, 4, 5, 6}, "1|2|3|4|5|6"},
      {"%@", {Value::null()}, "<null>"},
      {"%@", {Value(std::int64_t(9223372036854775807))}, "9223372036854775807"},
      {"%@", {Date{1714558830}}, "2024-05-01 10:20:30 +0000"},
      {"%@", {std::make_shared<Record>()}, "<Record 7>"},
      {"%@", {1.5}, "1.5"},
      {"%llu", {std::uint64_t{18446744073709551615ull}}, "18446744073709551615"},
      {"%lx", {-1}, "ffffffffffffffff"},
      {"%o", {8}, "10"},
      {"%#x", {255}, "0xff"},
      {"%+d % d", {3, 3}, "+3  3"},
      {"%5d|%-5d|%05d", {42, 42, 42}, "   42|42   |00042"},
      {"%*d|%-*d|%.*f", {4, 7, 3, 7, 1, 2.25}, "   7|7  |2.2"},
      {"%*d", {-4, 7}, "7   "},
      {"%d", {2.9}, "2"},    // cut toward zero
      {"%d", {-2.9}, "-2"},
      {"%u", {true}, "1"},
      {"%f", {3}, "3.000000"},  // an integer given to a float directive
      {"%.3e|%G|%a", {1234.5, 0.0001, 1.0}, "1.234e+03|0.0001|0x1p+0"},
      {"%Lf", {1.5}, "1.500000"},
      {"%s", {"text"}, "text"},
      {"%s", {Value()}, "(null)"},
      {"%.2s|%5s|%-5s|", {"abc", "ab", "ab"}, "ab|   ab|ab   |"},
      {"%.2s", {"\xC3\xA9\xC3\xA9\xC3\xA9"}, "\xC3\xA9\xC3\xA9"},  // precision counts characters
      {"%4@|%-4@|", {"\xC3\xA9", "x"}, "   \xC3\xA9|x   |"},
      {"%c%c%c", {65, 0xE9, 0x1F600}, "A\xC3\xA9\xF0\x9F\x98\x80"},
      {"%c", {0xD800}, "\xEF\xBF\xBD"},
      {"%C", {-1}, "\xEF\xBF\xBD"},
      {"%p", {255}, "0xff"},
      {"%p", {Value()}, "0x0"},
      {"100%%", {}, "100%"},
      {"%2$@ %1$@", {"a", "b"}, "b a"},
      {"%d %d", {1}, "1 0"},
      {"%@ %s", {}, "(null) (null)"},
      {"%y and %k", {1}, "%y and %k"},  // unknown conversions are copied
      {"%n", {1}, "%n"},               // never writes through an argument
      {"", {1}, ""},
      {"no directives", {1}, "no directives"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatArgs(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTest, ArgumentTextIsNeverReadAsAFormat) {
  EXPECT_EQ(Format("Error: %@", {"bad %d %s %@ %n"}), "Error: bad %d %s %@ %n");
  EXPECT_EQ(Format("%s", {"%s%s%s"}), "%s%s%s");
}

TEST(FormatTest, MalformedFormatsNeverCrash) {
  struct Case {
    const char* format;
    std::string expected;
  } cases[] = {
      {"%", "%"},
      {"%5", "%5"},
      {"abc%-", "abc%-"},
      {"%ll", "%ll"},
      {"%lld%", "1%"},
      {"%*.*d", " "},  // width 1 from the argument; missing precision and value act as 0
      {"%.", "%."},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, {1}), c.expected) << c.format;

  // Huge fields are bounded rather than overflowing.
  std::string wide = Format("%9999999999d", {1});
  EXPECT_LE(wide.size(), 70000u);
  EXPECT_EQ(wide.back(), '1');
  EXPECT_LE(Format("%.9999999999f", {1.0}).size(), 70000u);
  EXPECT_LE(Format("%*d", {std::int64_t{1} << 62, 1}).size(), 70000u);
  EXPECT_LE(Format("%*d", {std::numeric_limits<std::int64_t>::min(), 1}).size(), 70000u);
  EXPECT_EQ(Format("%99999999999$@", {"a"}), "(null)");

  // Random directives over random arguments: only crashes or sanitizer
  // reports would show here.
  std::mt19937 rng(12345);
  const std::string alphabet = "%%%%-+ #0'*.$123456789hlqjztLdiuoxXfFeEgGaAcCsSp@n";
  const std::vector<Value> args{1, -1, 1.5, "s", Value(), Value::null(), std::uint64_t{1} << 63, 1e300, Date{0},
                                Value(Array{1})};
  for (int i = 0; i < 20000; ++i) {
    std::string f;
    int len = static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) f += alphabet[rng() % alphabet.size()];
    std::vector<Value> some(args.begin(), args.begin() + static_cast<long>(rng() % args.size()));
    std::string out = FormatArgs(f, some);
    ASSERT_LE(out.size(), 700000u) << f;
  }
}

}  // namespace
}  // namespace platform
