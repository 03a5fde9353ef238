/*
 * Turns Values into binary and XML property lists and back, in memory and through files, and
 * checks what is refused. EveryKind() gives the sample for the round trip and for the damage test,
 * and PlistFormats runs its tests once for each format. BinaryArrays() writes binary lists byte by
 * byte, to reach shapes such as an array that holds itself. Refusals come back as an empty result
 * or false, and most tests also look for a reason in the error string.
 */
#include <platform/foundation/plist.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include <test_support/support.h>

namespace platform {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kUInt64Max = std::numeric_limits<std::uint64_t>::max();

// One of every kind, with the values where libplist's 64-bit integer field
// and its 2001-based dates are easy to get wrong. Whole-second dates: the XML
// form keeps only seconds.
Dictionary EveryKind() {
  // The number just above int64 max is 2^63, the first that needs the unsigned kind. In the date
  // for 4001, 978307200 is the start of 2001 in Unix time and 63113904000 is 730485 days, which is
  // 2000 Gregorian years.
  return Dictionary{
      {"text", "Grüße <&> 😀"},
      {"empty text", ""},
      {"yes", true},
      {"no", false},
      {"minus five", -5},
      {"zero", 0},
      {"int64 max", kInt64Max},
      {"int64 min", kInt64Min},
      {"just above int64 max", Value(static_cast<std::uint64_t>(kInt64Max) + 1)},
      {"uint64 max", Value(kUInt64Max)},
      {"real", 0.1},
      {"whole real", 2.0},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"data", Data{0x00, 0xff, 0x10}},
      {"empty data", Data{}},
      {"date", Date{1714558830}},          // 2024-05-01 10:20:30 UTC
      {"date before 2001", Date{-86400}},  // 1969-12-31
      {"date in 4001", Date{978307200.0 + 63113904000.0}},
      {"array", Array{1, "two", Array{}, Dictionary{}}},
      {"nested", Dictionary{{"inner", Dictionary{{"deep", Array{Date{0}, Data{1}}}}}}},
  };
}

class PlistFormats : public ::testing::TestWithParam<PropertyListFormat> {};

TEST_P(PlistFormats, RoundTripKeepsValuesAndKinds) {
  const Value original = EveryKind();
  std::string error;
  auto bytes = PropertyListData(original, GetParam(), &error);
  ASSERT_TRUE(bytes) << error;
  // The reader is not told the format; it has to find out from the bytes, in both runs of this
  // test.
  auto back = PropertyListFromData(*bytes, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, original);

  // Equality compares numbers across kinds; the kinds must survive too.
  const Dictionary& d = *back->asDictionary();
  // A whole real shows why: 2.0 read back as the integer 2 would pass the comparison above and
  // fail here.
  struct Case {
    const char* key;
    Value::Kind kind;
  } cases[] = {
      {"yes", Value::Kind::Bool},          {"minus five", Value::Kind::Int},
      {"int64 max", Value::Kind::Int},     {"int64 min", Value::Kind::Int},
      {"uint64 max", Value::Kind::UInt},   {"just above int64 max", Value::Kind::UInt},
      {"whole real", Value::Kind::Double}, {"date", Value::Kind::Date},
  };
  for (const auto& c : cases) EXPECT_EQ(d.objectForKey(c.key).kind(), c.kind) << c.key;
  EXPECT_EQ(d.objectForKey("minus five").int64Value(), -5);
  EXPECT_EQ(d.objectForKey("int64 max").int64Value(), kInt64Max);
  EXPECT_EQ(d.objectForKey("uint64 max").uint64Value(), kUInt64Max);
}

TEST_P(PlistFormats, ReadsBackNestingUpToTheLimit) {
  Value value = "leaf";
  // Even steps wrap the value in a dictionary and odd ones in an array, so both kinds of container
  // count towards the depth. These 500 levels must be read, while later tests want 100000 binary
  // levels and a million XML levels refused; a new limit has to stay between.
  for (int i = 0; i < 500; ++i) value = (i % 2) ? Value(Array{value}) : Value(Dictionary{{"k", value}});
  auto bytes = PropertyListData(value, GetParam());
  ASSERT_TRUE(bytes);
  auto back = PropertyListFromData(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
}

// The last argument names each run after its format, so a failure reads Binary or XML instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Plist, PlistFormats,
                         ::testing::Values(PropertyListFormat::Binary, PropertyListFormat::XML),
                         [](const auto& info) { return info.param == PropertyListFormat::Binary ? "Binary" : "XML"; });

TEST(Plist, BinaryDatesKeepTheirExactValue) {
  // Within a second before 2001 the seconds+microseconds API of libplist
  // loses the sign; far dates do not fit its 32-bit seconds.
  for (double t : {978307200.0 - 0.5, 978307200.0 + 0.25, 1714558830.123456789, -1e10 + 0.5, 2e11}) {
    auto bytes = PropertyListData(Date{t}, PropertyListFormat::Binary);
    ASSERT_TRUE(bytes);
    auto back = PropertyListFromData(*bytes);
    ASSERT_TRUE(back && back->isDate());
    // Compared exactly and not within a tolerance: the binary form holds a date as a double, so
    // the fraction must survive the move to the 2001 epoch and back.
    EXPECT_EQ(back->asDate()->timeIntervalSince1970, t);
  }
}

TEST(Plist, WritesIntegersAsThePlatformReadsThem) {
  // A negative number is an 8-byte big-endian two's complement integer in the
  // binary form, a signed decimal in XML; an unsigned one above INT64_MAX is
  // a 16-byte integer.
  auto negative = PropertyListData(Value(-5), PropertyListFormat::Binary);
  ASSERT_TRUE(negative);
  // The low half of the marker 0x13 is the power of two of the length, 2^3 = 8 bytes. They hold -5
  // as ff ... fb.
  EXPECT_NE(negative->find("\x13\xff\xff\xff\xff\xff\xff\xff\xfb", 0, 9), std::string::npos);
  auto big = PropertyListData(Value(kUInt64Max), PropertyListFormat::Binary);
  ASSERT_TRUE(big);
  // Marker 0x14 means 2^4 = 16 bytes: eight zero bytes, then the value in the low eight. The zeros
  // are built by count because a plain literal would end at the first one.
  EXPECT_NE(big->find(std::string("\x14") + std::string(8, '\0') + std::string(8, '\xff')), std::string::npos);
  auto xml = PropertyListData(Array{-5, Value(kUInt64Max)}, PropertyListFormat::XML);
  ASSERT_TRUE(xml);
  EXPECT_NE(xml->find("<integer>-5</integer>"), std::string::npos);
  EXPECT_NE(xml->find("<integer>18446744073709551615</integer>"), std::string::npos);
}

TEST(Plist, ReadsHandWrittenXML) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <!-- a comment -->
  <key>CFBundleIdentifier</key><string>com.example.game</string>
  <key>Negative</key><integer>-42</integer>
  <key>Big</key><integer>9223372036854775808</integer>
  <key>Enabled</key><true/>
  <key>Scale</key><real>2.5</real>
  <key>When</key><date>2024-05-01T10:20:30Z</date>
  <key>Bytes</key><data>AP8Q</data>
  <key>List</key><array><string>a</string><integer>1</integer></array>
</dict>
</plist>)";
  std::string error;
  auto value = PropertyListFromData(xml, &error);
  ASSERT_TRUE(value) << error;
  // Big is 2^63, one more than a signed 64-bit integer holds, so it has to arrive as the unsigned
  // kind instead of wrapping to a negative number. The comment inside the dict must not disturb
  // the pairing of keys and values.
  Dictionary expected{
      {"CFBundleIdentifier", "com.example.game"},
      {"Negative", -42},
      {"Big", Value(static_cast<std::uint64_t>(kInt64Max) + 1)},
      {"Enabled", true},
      {"Scale", 2.5},
      {"When", Date{1714558830}},
      {"Bytes", Data{0x00, 0xff, 0x10}},
      {"List", Array{"a", 1}},
  };
  EXPECT_EQ(*value, Value(expected));
  // Asks for the kind as well, since equality alone may not tell numbers of different kinds apart.
  EXPECT_TRUE(value->asDictionary()->objectForKey("Enabled").isBool());
  EXPECT_EQ(value->asDictionary()->objectForKey("Big").kind(), Value::Kind::UInt);
}

TEST(Plist, TellsPropertyListValuesFromOthers) {
  // An Object of an unknown class, to show that a Value can hold things no property list has.
  struct Other : Object {};
  struct Case {
    const char* name;
    Value value;
    bool expected;
  } cases[] = {
      {"text", "x", true},
      {"integer", -1, true},
      {"unsigned", Value(kUInt64Max), true},
      {"double", 1.5, true},
      {"bool", false, true},
      {"date", Date{0}, true},
      {"data", Data{1, 2}, true},
      {"nested containers", Array{Dictionary{{"a", Array{1}}}}, true},
      {"nothing", Value(), false},
      {"null marker", Value::null(), false},
      {"set", Set{1}, false},
      {"object", std::make_shared<Other>(), false},
      {"null inside an array", Array{1, Value::null()}, false},
      {"set inside a dictionary", Dictionary{{"a", Set{}}}, false},
      {"integer key", Dictionary{{1, "a"}}, false},
      {"text that is not UTF-8", std::string("\xff\xfe"), false},
      {"text holding NUL", std::string("a\0b", 3), false},
      {"key that is not UTF-8", Dictionary{{std::string("\xc3"), 1}}, false},
      {"date that is not a number", Date{std::nan("")}, false},
      {"date in year 20000", Date{6e11}, false},
  };
  for (const auto& c : cases) {
    // The predicate and the writer must agree on every row, or a caller that checks first could
    // still fail to write. One bad part spoils the whole value, as with the null inside an array.
    // The date 6e11 is refused while 2e11 is written by the test of binary dates, so the upper
    // bound lies between them.
    EXPECT_EQ(IsPropertyListValue(c.value), c.expected) << c.name;
    std::string error;
    EXPECT_EQ(PropertyListData(c.value, PropertyListFormat::Binary, &error).has_value(), c.expected) << c.name;
    if (!c.expected) {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}

// A binary list of `count` objects, where object i is an array of the given
// references and the top object is 0; references and offsets are 4 bytes.
std::string BinaryArrays(const std::vector<std::vector<std::uint32_t>>& arrays) {
  // The parts follow in a fixed order: the 8-byte header, the objects, the table of their offsets,
  // and a trailer of 32 bytes. A reader starts from the trailer and works back.
  std::string out = "bplist00";
  std::vector<std::uint32_t> offsets;
  // Numbers in a binary list are big-endian, so the highest byte goes first.
  auto put32 = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  for (const auto& refs : arrays) {
    // The offset is where the object's marker starts, so it is taken before anything of the object
    // is written.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    // An array's marker is 0xA with the count in the low four bits, so two references give 0xA2.
    // The value 15 is reserved: 0xAF says that the count follows as an integer of its own, and
    // 0x12 starts one of 2^2 = 4 bytes.
    if (refs.size() < 15) {
      out.push_back(static_cast<char>(0xA0 | refs.size()));
    } else {
      out.push_back(static_cast<char>(0xAF));
      out.push_back(static_cast<char>(0x12));
      put32(static_cast<std::uint32_t>(refs.size()));
    }
    for (auto r : refs) put32(r);
  }
  // Taken before the offsets are appended, as the trailer must point at the start of the table.
  const std::uint64_t table = out.size();
  for (auto o : offsets) put32(o);
  std::string trailer(32, '\0');
  // Byte 6 is the size of an offset and byte 7 the size of a reference. Bytes 8 to 15 hold the
  // number of objects and bytes 24 to 31 the place of the table. Bytes 16 to 23 name the top
  // object and stay zero, which makes it object 0.
  trailer[6] = 4;
  trailer[7] = 4;
  for (int i = 0; i < 8; ++i) {
    trailer[8 + i] = static_cast<char>(static_cast<std::uint64_t>(arrays.size()) >> (56 - 8 * i));
    trailer[24 + i] = static_cast<char>(table >> (56 - 8 * i));
  }
  return out + trailer;
}

TEST(Plist, RefusesHostileBinaryShapesQuickly) {
  // Each would overflow the stack or exhaust memory inside libplist.
  std::vector<std::vector<std::uint32_t>> deep, bomb;
  // A chain: array i holds only array i + 1, and the last one is empty.
  for (std::uint32_t i = 0; i < 100000; ++i) deep.push_back(i + 1 < 100000 ? std::vector<std::uint32_t>{i + 1}
                                                                          : std::vector<std::uint32_t>{});
  // Each array refers to the next one twice, so array i is reached 2^i times and the last of the
  // 64 is reached 2^63 times. The list itself takes just 864 bytes, so its size gives no warning.
  for (std::uint32_t i = 0; i < 64; ++i) bomb.push_back(i + 1 < 64 ? std::vector<std::uint32_t>{i + 1, i + 1}
                                                                 : std::vector<std::uint32_t>{});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"100000 levels deep", BinaryArrays(deep)},
      {"2^63 objects once expanded", BinaryArrays(bomb)},
      {"an array holding itself", BinaryArrays({{0}})},
      {"a reference past the last object", BinaryArrays({{7}})},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(PropertyListFromData(c.bytes, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    // The bound on time catches a reader that does refuse in the end, but only after walking a
    // good part of the expansion.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
  // The same builder makes lists that are read.
  auto ok = PropertyListFromData(BinaryArrays({{1, 1}, {}}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, Value(Array{Array{}, Array{}}));
}

TEST(Plist, RefusesDeepXMLWithoutCrashing) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 1000000; ++i) xml += "<array>";
  for (int i = 0; i < 1000000; ++i) xml += "</array>";
  xml += "</plist>";
  std::string error;
  EXPECT_FALSE(PropertyListFromData(xml, &error));
  // The text is well-formed XML, so the reason must be the depth and not some parse error.
  EXPECT_NE(error.find("deep"), std::string::npos) << error;
}

TEST(Plist, GarbageGivesNothingWithAReason) {
  // The inputs fail at different points: nothing at all, no known format, a header with no
  // trailer, a header followed by a senseless trailer, XML that breaks off inside a key, and zero
  // bytes.
  for (std::string bytes : {std::string(), std::string("hello"), std::string("bplist00"),
                            std::string("bplist00") + std::string(40, '\xff'), std::string("<plist><dict><key>a"),
                            std::string(100, '\0')}) {
    std::string error;
    EXPECT_FALSE(PropertyListFromData(bytes, &error)) << bytes;
    EXPECT_FALSE(error.empty());
  }
}

TEST(Plist, DamagedBinaryNeverCrashesAndWhatReadsCanBeWritten) {
  auto good = PropertyListData(EveryKind(), PropertyListFormat::Binary);
  ASSERT_TRUE(good);
  // A refusal is a fine outcome here. Only a value that was read has to meet the demands below.
  auto check = [](const std::string& bytes) {
    auto value = PropertyListFromData(bytes);
    if (!value) return;
    // Whatever a damaged file yields must be storable again, or a store
    // loaded from it could never be written back.
    ASSERT_TRUE(IsPropertyListValue(*value)) << value->description();
    ASSERT_TRUE(PropertyListData(*value, PropertyListFormat::Binary));
    ASSERT_TRUE(PropertyListData(*value, PropertyListFormat::XML));
  };
  // Cuts the file at every length from 0 up to one byte short of whole.
  for (std::size_t length = 0; length < good->size(); ++length) check(good->substr(0, length));
  // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
  std::mt19937 random(20240501);
  for (int round = 0; round < 4000; ++round) {
    std::string bytes = *good;
    // One to four bytes are overwritten, anywhere in the file, so the header, objects, offsets and
    // trailer can all be hit.
    int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
    check(bytes);
    // An ASSERT inside the lambda returns from the lambda alone, so the loop has to ask whether it
    // failed.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Plist, FilesReadAndWriteAtomically) {
  TempDir dir;
  const std::string path = dir / "store.plist";
  std::string error;
  EXPECT_FALSE(PropertyListFromFile(path, &error));
  // The reason has to name the file, or a log of it would not tell which one is missing.
  EXPECT_NE(error.find(path), std::string::npos) << error;

  ASSERT_TRUE(WritePropertyListFile(path, Dictionary{{"a", 1}}, PropertyListFormat::Binary, &error)) << error;
  // Replaces an existing file with one in the other format, so the read below proves both the
  // replacement and the detection of the format.
  ASSERT_TRUE(WritePropertyListFile(path, Dictionary{{"a", 2}}, PropertyListFormat::XML, &error)) << error;
  auto back = PropertyListFromFile(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, Value(Dictionary{{"a", 2}}));
  // Only the file itself: no temporary file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(Plist, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  // A folder where the file should be: the rename over it fails after the
  // temporary file was written.
  const std::string blocked = dir / "blocked.plist";
  // The inner folder makes it visible later that the blocked path was left alone and not emptied
  // or replaced.
  std::filesystem::create_directories(blocked + "/inside");
  std::string error;
  EXPECT_FALSE(WritePropertyListFile(blocked, Dictionary{{"a", 1}}, PropertyListFormat::Binary, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
  // A value that is not a property list: the old file stays as it was.
  const std::string path = dir / "kept.plist";
  ASSERT_TRUE(WritePropertyListFile(path, Dictionary{{"a", 1}}, PropertyListFormat::XML));
  auto before = ReadFile(path);
  EXPECT_FALSE(WritePropertyListFile(path, Dictionary{{"a", Value::null()}}, PropertyListFormat::XML, &error));
  // The null is refused before the file is touched, so the bytes and not just the values are the
  // same.
  EXPECT_EQ(ReadFile(path), before);
  // A folder that does not exist.
  EXPECT_FALSE(WritePropertyListFile(dir / "missing/x.plist", Dictionary{}, PropertyListFormat::XML, &error));
  // The two entries are blocked.plist and kept.plist. A temporary file left by any of the three
  // failed writes, or a newly made "missing" folder, would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

TEST(Plist, ReadsOnlyRegularFiles) {
  TempDir dir;
  // A FIFO would block a plain open and read forever.
  const std::string fifo = dir / "fifo.plist";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(PropertyListFromFile(fifo, &error));
  // A folder can be opened for reading as well, but has no bytes to give, so it must be refused
  // like the FIFO.
  EXPECT_FALSE(PropertyListFromFile(dir.path(), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform
