/*
 * Pins down the dynamic value type with GoogleTest: which kind a constructor picks, how numbers
 * convert and compare, how values print, and how copies share and detach their payload. The
 * container tests build on the number tests, since arrays, dictionaries and sets match elements
 * and keys by the same ==. The dictionary is also driven through a long pseudo-random run beside a
 * plain list that serves as the reference. Short tests at the end cover dates, with a virtual
 * clock set for the process, and the checking and repair of UTF-8 text.
 */
#include <platform/foundation/utf8.h>
#include <platform/foundation/value.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/clock.h>

namespace platform {
namespace {

using K = Value::Kind;

// Absent inputs (nullopt, a null text pointer, an empty optional, a null object pointer) all
// become Nothing, which is a different kind from the explicit Null. An optional that holds "" is
// present, so it stays a String.
TEST(ValueTest, ConstructorsPickTheKind) {
  struct Case {
    Value value;
    K kind;
  } cases[] = {
      {Value(), K::Nothing},
      {Value(std::nullopt), K::Nothing},
      {Value(static_cast<const char*>(nullptr)), K::Nothing},
      {Value(std::optional<std::string>()), K::Nothing},
      {Value(std::shared_ptr<Object>()), K::Nothing},
      {Value::null(), K::Null},
      {Value(true), K::Bool},
      {Value(-1), K::Int},
      {Value(std::int64_t{5}), K::Int},
      {Value(5u), K::UInt},
      {Value(std::uint64_t{5}), K::UInt},
      {Value(1.5), K::Double},
      {Value(0.5f), K::Double},
      {Value("a"), K::String},
      {Value(std::string_view("a")), K::String},
      {Value(std::optional<std::string>("")), K::String},
      {Value(Date{1}), K::Date},
      {Value(Data{1}), K::Data},
      {Value(Array{}), K::Array},
      {Value(Dictionary{}), K::Dictionary},
      {Value(Set{}), K::Set},
      {Value(std::make_shared<Object>()), K::Object},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.kind(), c.kind) << c.value.description();
}

// Doubles lose their fraction toward zero (-1.9 reads as -1), and results outside the target range
// stop at its nearest end, so -7 read as unsigned is 0. NaN reads as 0 yet is true as a bool. Text
// is not parsed: "12" reads as 0 and false.
TEST(ValueTest, NumberReadersConvertAndClamp) {
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    Value value;
    std::int64_t i;
    std::uint64_t u;
    bool b;
  } cases[] = {
      {Value(true), 1, 1, true},
      {Value(false), 0, 0, false},
      {Value(-7), -7, 0, true},
      {Value(u64max), i64max, u64max, true},
      {Value(-1.9), -1, 0, true},
      {Value(2.9), 2, 2, true},
      {Value(1e300), i64max, u64max, true},
      {Value(-1e300), i64min, 0, true},
      {Value(9223372036854775808.0), i64max, 9223372036854775808ull, true},
      {Value(std::nan("")), 0, 0, true},
      {Value("12"), 0, 0, false},
      {Value(), 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.description());
    EXPECT_EQ(c.value.int64Value(), c.i);
    EXPECT_EQ(c.value.uint64Value(), c.u);
    EXPECT_EQ(c.value.boolValue(), c.b);
  }
  // A double cannot hold 2^64 - 1, so both the converted value and the literal round to 2^64, and
  // the exact comparison holds.
  EXPECT_EQ(Value(u64max).doubleValue(), 18446744073709551615.0);
  EXPECT_EQ(Value(true).doubleValue(), 1.0);
  EXPECT_EQ(Value("1.5").doubleValue(), 0.0);
}

TEST(ValueTest, NumbersCompareByValueAcrossKinds) {
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(Value(1), Value(1u));
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(1.0), Value(true));
  EXPECT_EQ(Value(i64max), Value(static_cast<std::uint64_t>(i64max)));
  // 2^63 is a power of two and so exact as a double, which lets it equal the unsigned integer
  // though it is beyond the signed range.
  EXPECT_EQ(Value(9223372036854775808.0), Value(std::uint64_t{1} << 63));
  EXPECT_EQ(Value(std::nan("")), Value(std::nan("")));  // stays findable as a key

  // Casting -1 to unsigned would yield exactly this maximum, so the sign has to be looked at
  // before the bits are compared. Both operand orders are tried because each may take its own
  // path.
  EXPECT_FALSE(Value(-1) == Value(u64max));
  EXPECT_FALSE(Value(u64max) == Value(-1));
  EXPECT_FALSE(Value(1.5) == Value(1));
  EXPECT_FALSE(Value(2) == Value(true));
  // 2^63 as a double is not INT64_MAX, although INT64_MAX converts to it.
  EXPECT_FALSE(Value(9223372036854775808.0) == Value(i64max));
  // 1e30 is beyond the unsigned range. Clamping it as uint64Value() does would give the maximum
  // and a false match, so equality cannot be built on the clamping readers.
  EXPECT_FALSE(Value(1e30) == Value(u64max));
  EXPECT_FALSE(Value("1") == Value(1));
  EXPECT_FALSE(Value() == Value::null());
  EXPECT_EQ(Value(), Value());
  EXPECT_EQ(Value::null(), Value::null());
}

TEST(ValueTest, OtherKindsCompareByContentObjectsByIdentity) {
  EXPECT_EQ(Value("abc"), Value(std::string("abc")));
  EXPECT_FALSE(Value("abc") == Value("abd"));
  // Elements are compared with the value ==, so 1 and 1.0 match inside an array too; position
  // counts, as the next check shows.
  EXPECT_EQ(Value(Array{1, "a"}), Value(Array{1.0, "a"}));
  EXPECT_FALSE(Value(Array{1, "a"}) == Value(Array{"a", 1}));
  EXPECT_EQ(Value(Data{1, 2}), Value(Data{1, 2}));
  EXPECT_EQ(Value(Date{5}), Value(Date{5}));
  EXPECT_FALSE(Value(Date{5}) == Value(5));
  auto a = std::make_shared<Object>();
  auto b = std::make_shared<Object>();
  EXPECT_EQ(Value(a), Value(a));
  EXPECT_FALSE(Value(a) == Value(b));
}

// At the top level a text prints raw, without quotes or escapes. Dates print in whole seconds
// rounded down: -0.5 falls in the last second of 1969, where cutting toward zero would print the
// first second of 1970. The sign of a NaN is dropped.
TEST(ValueTest, TopLevelDescriptions) {
  struct Case {
    Value value;
    std::string text;
  } cases[] = {
      {Value(), "(null)"},
      {Value::null(), "<null>"},
      {Value(true), "1"},
      {Value(false), "0"},
      {Value(-42), "-42"},
      {Value(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(1.5), "1.5"},
      {Value(10.0), "10"},
      {Value(0.1), "0.1"},
      {Value(-0.25), "-0.25"},
      {Value(1e20), "1e+20"},
      {Value(std::numeric_limits<double>::infinity()), "inf"},
      {Value(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value(std::nan("")), "nan"},
      {Value(-std::nan("")), "nan"},
      {Value("plain text, with \"quotes\""), "plain text, with \"quotes\""},
      {Value(Date{1714558830}), "2024-05-01 10:20:30 +0000"},
      {Value(Date{1714558830.999}), "2024-05-01 10:20:30 +0000"},
      {Value(Date{-0.5}), "1969-12-31 23:59:59 +0000"},
      {Value(Data{0x0a, 0xff}), "{length = 2, bytes = 0x0aff}"},
      {Value(Data{}), "{length = 0, bytes = 0x}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
  // Shortest text that reads back the same.
  for (double d : {0.1 + 0.2, 1.0 / 3, 123456789.123, 5e-324}) {
    // Reading the text back must give the identical double, hence the exact comparison. 0.1 + 0.2
    // needs 17 digits (0.30000000000000004) to stay apart from 0.3, and 5e-324 is the smallest
    // positive double.
    EXPECT_EQ(std::strtod(Value(d).description().c_str(), nullptr), d);
  }
  EXPECT_EQ(Date{1714558830}.description(), "2024-05-01 10:20:30 +0000");
}

// Inside a container a text is quoted when it is empty or holds spaces, quotes or line breaks,
// while a plain word stays bare. Array elements are parted by commas with none after the last,
// whereas each dictionary entry ends in a semicolon. Nesting adds four spaces per level, and empty
// containers stay on one line.
TEST(ValueTest, ContainerDescriptionsNestAndQuote) {
  Value v(Array{1, "word", "two words", Array{}, Array{"x", Value::null()}, Dictionary{{"k", 1.5}}});
  EXPECT_EQ(v.description(),
            "(\n"
            "    1,\n"
            "    word,\n"
            "    \"two words\",\n"
            "    (),\n"
            "    (\n"
            "        x,\n"
            "        <null>\n"
            "    ),\n"
            "    {\n"
            "        k = 1.5;\n"
            "    }\n"
            ")");
  Value d(Dictionary{{"name", "a b"}, {"list", Array{1}}, {"empty", ""}, {"q", "say \"hi\"\n"}});
  EXPECT_EQ(d.description(),
            "{\n"
            "    name = \"a b\";\n"
            "    list = (\n"
            "        1\n"
            "    );\n"
            "    empty = \"\";\n"
            "    q = \"say \\\"hi\\\"\\n\";\n"
            "}");
  EXPECT_EQ(Value(Dictionary{}).description(), "{}");
  EXPECT_EQ(Value(Set{"a", 2}).description(), "{(\n    a,\n    2\n)}");
}

TEST(ValueTest, MutableAccessDetachesSharedCopies) {
  Value original(Array{1, 2});
  Value copy = original;
  // Asking for the mutable array is what separates the copy from the original; the push then
  // reaches only the copy's own payload.
  copy.asArray()->push_back(3);
  EXPECT_EQ(original, Value(Array{1, 2}));
  EXPECT_EQ(copy, Value(Array{1, 2, 3}));

  // A value that holds its payload alone is changed in place, not cloned.
  Array* first = copy.asArray();
  // The pointer stays the same across calls while nobody else shares the payload. Once the value
  // has been copied, a later mutable access may move it to a new payload, so an old pointer should
  // not be kept.
  EXPECT_EQ(copy.asArray(), first);

  Value dict(Dictionary{{"a", 1}});
  Value dictCopy = dict;
  dictCopy.asDictionary()->setObject(2, "a");
  EXPECT_EQ(dict.asDictionary()->objectForKey("a"), Value(1));
  EXPECT_EQ(dictCopy.asDictionary()->objectForKey("a"), Value(2));

  // Nested containers detach level by level.
  Value outer(Array{Value(Array{1})});
  // After this copy both values share the outer array. The first asArray() below gives the copy
  // its own outer array, whose element still shares the inner one; the second call detaches that
  // inner array. Skipping either step would let the 2 show up in the original.
  Value outerCopy = outer;
  (*outerCopy.asArray())[0].asArray()->push_back(2);
  EXPECT_EQ(outer, Value(Array{Value(Array{1})}));
  EXPECT_EQ(outerCopy, Value(Array{Value(Array{1, 2})}));

  EXPECT_EQ(Value("text").asArray(), nullptr);
  EXPECT_EQ(Value().asDictionary(), nullptr);
}

// The typed accessors give null for another kind rather than converting. A bool counts as a
// number, and isInteger() goes by kind and not by value, so 1.0 is no integer although it is
// whole.
TEST(ValueTest, TypedAccessAnswersOnlyForItsKind) {
  Value text("t");
  ASSERT_NE(text.asString(), nullptr);
  EXPECT_EQ(*text.asString(), "t");
  EXPECT_EQ(text.optionalString(), std::optional<std::string>("t"));
  EXPECT_EQ(Value(1).optionalString(), std::nullopt);
  EXPECT_EQ(text.asDate(), nullptr);
  EXPECT_EQ(text.asData(), nullptr);
  EXPECT_EQ(text.asSet(), nullptr);
  EXPECT_EQ(text.asObject(), nullptr);
  EXPECT_FALSE(text.isNumber());
  EXPECT_TRUE(Value(true).isNumber());
  EXPECT_TRUE(Value(1u).isInteger());
  EXPECT_FALSE(Value(1.0).isInteger());
}

struct Record : Object {
  std::string description() const override { return "record!"; }
};
// Keeps the inherited description, so the default text with class name and address can be tested;
// it is also an unrelated class for the failing cast.
struct Other : Object {};

TEST(ValueTest, ObjectsPrintThemselvesAndCastByClass) {
  auto record = std::make_shared<Record>();
  Value v(record);
  EXPECT_EQ(v.description(), "record!");
  EXPECT_EQ(v.objectAs<Record>(), record);
  EXPECT_EQ(v.objectAs<Other>(), nullptr);
  EXPECT_EQ(Value(1).objectAs<Record>(), nullptr);
  EXPECT_EQ(Value(Array{v}).description(), "(\n    record!\n)");

  Value plain(std::make_shared<Other>());
  // The expected text spells out the enclosing namespaces, so moving or renaming the struct
  // changes it.
  EXPECT_EQ(plain.objectAs<Object>()->className(), "platform::(anonymous namespace)::Other");
  // The address differs between runs, so just the beginning is compared: rfind with position 0 can
  // match at the start alone.
  EXPECT_EQ(plain.description().rfind("<platform::(anonymous namespace)::Other: 0x", 0), 0u);
}

TEST(DictionaryTest, KeepsOrderReplacesInPlaceAndRemovesOnNothing) {
  Dictionary d{{"b", 1}, {"a", 2}, {"c", 3}};
  // Replacing the value of a present key keeps its place, so "a" stays second, while the new key
  // "d" goes to the end.
  d.setObject(20, "a");
  d.setObject(4, "d");
  std::vector<Value> keys = d.allKeys();
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(keys, (std::vector<Value>{"b", "a", "c", "d"}));
  EXPECT_EQ(d.objectForKey("a"), Value(20));

  // Storing Nothing removes the key, so a dictionary can hold Null but not Nothing as a value.
  // That is why objectForKey() can answer Nothing for a missing key without ambiguity.
  d.setObject(Value(), "b");
  EXPECT_FALSE(d.contains("b"));
  d.removeObjectForKey("c");
  d.removeObjectForKey("missing");
  EXPECT_EQ(d.allKeys(), (std::vector<Value>{"a", "d"}));
  EXPECT_TRUE(d.objectForKey("missing").isNothing());
  EXPECT_EQ(d.find("missing"), nullptr);

  // Duplicate keys in a literal: the later value wins, at the first place.
  Dictionary dup{{"k", 1}, {"j", 2}, {"k", 3}};
  EXPECT_EQ(dup.size(), 2u);
  EXPECT_EQ(dup.begin()->second, Value(3));

  d.removeAllObjects();
  EXPECT_TRUE(d.empty());
}

TEST(DictionaryTest, KeysOfAnyKindMatchByValue) {
  Dictionary d;
  d.setObject("one", 1);
  d.setObject("uno", 1.0);  // the same key as 1
  d.setObject("text", "1");
  d.setObject("null", Value::null());
  // Four calls leave three keys: 1 and 1.0 are one number, while the text "1" and Null are keys of
  // their own.
  EXPECT_EQ(d.size(), 3u);
  EXPECT_EQ(d.objectForKey(1u), Value("uno"));
  EXPECT_EQ(d.objectForKey("1"), Value("text"));
  EXPECT_EQ(d.objectForKey(Value::null()), Value("null"));
}

TEST(DictionaryTest, EqualityIgnoresOrder) {
  Dictionary a{{"x", 1}, {"y", Array{"z"}}};
  Dictionary b{{"y", Array{"z"}}, {"x", 1.0}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(Value(a), Value(b));
  b.setObject(2, "x");
  EXPECT_FALSE(a == b);
  Dictionary c{{"x", 1}};
  EXPECT_FALSE(a == c);
  // With c holding a subset of a's entries, a check that merely looked up the left side's entries
  // in the right would pass in this order, so the sizes must be compared as well.
  EXPECT_FALSE(c == a);
}

// Big dictionaries keep an index beside their entries. Random changes over a
// pool of keys of every kind (numbers equal across kinds, -0.0 and 0, NaN,
// containers) must leave the dictionary equal, entry by entry and in order, to
// a plain list searched with ==, while its size crosses the point where the
// index is made and dropped.
TEST(DictionaryTest, BigDictionariesAgreeWithAPlainList) {
  std::vector<Value> pool;
  for (int i = 0; i < 60; ++i) pool.push_back("k" + std::to_string(i));
  // Adds 36 pool entries that make up just 12 distinct keys, since each number comes as signed,
  // unsigned and double. Equal keys must hash alike whatever their kind, or the index would miss
  // them.
  for (int i = 0; i < 12; ++i) {
    pool.push_back(i);
    pool.push_back(static_cast<unsigned>(i));
    pool.push_back(static_cast<double>(i));
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Holds pairs that are easily confused: -0.0 must find 0, and true must find 1, but 2^64 as a
  // double must not find the largest unsigned integer, although that integer rounds to it when
  // converted. Equal containers such as {1, "a"} and {1.0, "a"} must be one key as well.
  for (Value v : {Value(0.5), Value(-0.0), Value(nan), Value(true), Value(false), Value(1e300), Value(-7),
                  Value(std::numeric_limits<std::uint64_t>::max()), Value(18446744073709551616.0), Value::null(),
                  Value(Date{0}), Value(Date{-0.0}), Value(Date{12.5}), Value(Data{1, 2}), Value(Data{}),
                  Value(Array{1, "a"}), Value(Array{1.0, "a"}), Value(Array{}), Value(Dictionary{{"a", 1}}),
                  Value(Dictionary{{"a", 1.0}}), Value(Set{1, 2}), Value(""), Value("k1 ")}) {
    pool.push_back(v);
  }

  std::vector<std::pair<Value, Value>> plain;
  // The reference lookup: a linear search with == and no hashing, so an index that disagrees with
  // equality shows up as a difference.
  auto plainFind = [&](const Value& key) {
    return std::find_if(plain.begin(), plain.end(), [&](const auto& entry) { return entry.first == key; });
  };
  // The entries in order, and a lookup of the keys given.
  auto expectSame = [&](const Dictionary& d, int step, const std::vector<Value>& keys) {
    // A failed ASSERT leaves just this lambda, not the test, so the caller has to look at
    // HasFailure(). The size check comes first because the loop below indexes the plain list by
    // position.
    ASSERT_EQ(d.size(), plain.size()) << "step " << step;
    std::size_t i = 0;
    for (const auto& [key, value] : d) {
      ASSERT_TRUE(key == plain[i].first && value == plain[i].second) << "step " << step << ", entry " << i;
      ++i;
    }
    for (const Value& key : keys) {
      const auto it = plainFind(key);
      const Value* found = d.find(key);
      ASSERT_EQ(found != nullptr, it != plain.end()) << "step " << step << ", key " << key.description();
      if (found) {
        ASSERT_EQ(*found, it->second) << "step " << step << ", key " << key.description();
      }
    }
  };

  Dictionary d;
  // A fixed start value makes each run take the same steps, so a reported step number can be
  // reproduced.
  std::uint64_t random = 20261231;
  auto next = [&](std::uint64_t n) {
    // The unsigned arithmetic wraps modulo 2^64 by definition. The low bits of such a generator
    // repeat with short periods, so the result is taken from the upper 31 bits.
    random = random * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((random >> 33) % n);
  };
  for (int step = 0; step < 4000; ++step) {
    const Value& key = pool[next(pool.size())];
    // Of 20 outcomes, 13 store, 5 remove, one copies and one may clear. Storing outweighs removing
    // so that the dictionary grows large between clears.
    const std::size_t action = next(20);
    if (action < 13) {
      // The step number serves as the value, so a stale entry left from an earlier step is told
      // apart from the current one.
      d.setObject(step, key);
      if (auto it = plainFind(key); it != plain.end()) it->second = step;
      else plain.emplace_back(key, step);
    } else if (action < 18) {
      // Odd actions remove directly and even ones store Nothing; both must have the same effect,
      // also when the key is absent.
      if (action % 2) d.removeObjectForKey(key);
      else d.setObject(Value(), key);
      if (auto it = plainFind(key); it != plain.end()) plain.erase(it);
    } else if (action == 18) {
      // The plain list is left alone here: the change to d is undone by assigning the copy back,
      // so both still agree afterwards. Stored values are step numbers, so no copy can already
      // hold "changed".
      Dictionary copy(d);
      d.setObject("changed", "k0");
      EXPECT_NE(copy.objectForKey("k0"), Value("changed")) << "a copy is its own";
      d = copy;
      EXPECT_EQ(d, copy);
    } else if (step % 7 == 0) {
      d.removeAllObjects();
      plain.clear();
    }
    // Looking up the whole pool is slow against a linear list, so it happens every tenth step; the
    // others look up the key just drawn.
    expectSame(d, step, step % 10 ? std::vector<Value>{key} : pool);
    if (HasFailure()) return;
  }

  // Equality ignores order, also between an indexed and a small dictionary.
  Dictionary forward, backward;
  for (int i = 0; i < 40; ++i) forward.setObject(i, "k" + std::to_string(i));
  // Same keys in reverse order, with the numbers stored as doubles, so equality must hold across
  // both order and number kind.
  for (int i = 39; i >= 0; --i) backward.setObject(static_cast<double>(i), "k" + std::to_string(i));
  EXPECT_EQ(forward, backward);
  // Leaves k0, k1 and k2, whose values still match; the dictionaries then differ in size alone, 40
  // against 3, and both operand orders must notice.
  for (int i = 39; i >= 3; --i) backward.removeObjectForKey("k" + std::to_string(i));
  EXPECT_FALSE(forward == backward);
  EXPECT_FALSE(backward == forward);
}

TEST(SetTest, HoldsDistinctValuesAndComparesUnordered) {
  Set s{1, 1.0, "a", true, 2u};
  EXPECT_EQ(s.size(), 3u);  // 1, 1.0 and true are one number
  EXPECT_TRUE(s.containsObject(2));
  EXPECT_FALSE(s.containsObject("b"));
  s.addObject("b");
  // Adding "b" to the three distinct values 1, "a" and 2 makes four, and their order does not
  // matter.
  EXPECT_EQ(s, (Set{"b", 2, "a", 1}));
  EXPECT_FALSE(s == (Set{"b", 2, "a"}));
}

TEST(DateTest, NowReadsTheProcessClock) {
  // A quarter second is exact in binary, so the time read back can be compared with == and no
  // tolerance.
  clock::UseVirtualClock(1700000000.25);
  EXPECT_EQ(Date::now(), Date{1700000000.25});
  Date d{100};
  EXPECT_EQ(d.addingTimeInterval(5.5).timeIntervalSinceDate(d), 5.5);
  EXPECT_LT(d, d.addingTimeInterval(1));
}

}  // namespace
}  // namespace platform

// Repair puts one U+FFFD (EF BF BD) in place of each bad byte, not of each bad sequence: the
// cut-off pair E2 82 gives two marks and the three-byte surrogate gives three. Well-formed text
// comes back unchanged.
TEST(UTF8, WellFormedTextsAndTheirRepair) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  const std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xAE", true, "caf\xC3\xA9 \xF0\x9F\x8E\xAE"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong "/"
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"ab\xE2\x82", false, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},       // cut off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(platform::IsValidUTF8(c.bytes), c.valid);
    EXPECT_EQ(platform::RepairedUTF8(c.bytes), c.repaired);
  }
  // The explicit length 3 is needed because building from the literal alone would stop at the NUL
  // and leave "a".
  const std::string withNUL("a\0b", 3);
  EXPECT_TRUE(platform::IsValidUTF8(withNUL));
  // Passing false makes a NUL count as invalid, and the repair below then replaces it like any bad
  // byte.
  EXPECT_FALSE(platform::IsValidUTF8(withNUL, false));
  // The literal is split before "b" because b is a hex digit, and \xBDb would be read as one
  // escape.
  EXPECT_EQ(platform::RepairedUTF8(withNUL, false), "a\xEF\xBF\xBD" "b");
}
