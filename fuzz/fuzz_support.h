// What the fuzz targets share: a reader that turns the fuzzer's bytes into
// choices, numbers, texts and whole values; the check that ends a run when a
// property fails; and the strict comparison of two values that the round
// trips use.
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     fuzz::Input input(data, size);
//     const std::string text = input.text(64);
//     FUZZ_CHECK(Decode(Encode(text)) == text, "an escape decodes back to its input");
//     return 0;
//   }
//
// Threads: an Input belongs to one thread; the functions keep no state.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <platform/foundation/utf8.h>
#include <platform/foundation/value.h>

namespace fuzz {

// Ends the run the way a crash does, so the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* condition, const std::string& what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s (%s)\n", file, line, what.c_str(), condition);
  std::abort();
}

#define FUZZ_CHECK(condition, what)                                   \
  do {                                                                \
    if (!(condition)) ::fuzz::Fail(#condition, (what), __FILE__, __LINE__); \
  } while (0)

// Reads the fuzzer's bytes front to back. Past the end every reader answers
// zero or empty, so a target never needs to check how much is left.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  Input(std::string_view bytes)
      : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()) {}

  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A number in [0, count).
  unsigned choice(unsigned count) { return count ? byte() % count : 0; }
  std::uint64_t bits64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    return v;
  }
  std::int64_t integer() { return static_cast<std::int64_t>(bits64()); }
  // Any double, NaN and the infinities included.
  double number() {
    const std::uint64_t bits = bits64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Up to `most` bytes, the length first.
  std::string text(std::size_t most) {
    const std::size_t length = std::min<std::size_t>(byte(), most);
    return bytes(length);
  }
  std::string bytes(std::size_t length) {
    const std::size_t n = std::min(length, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  // Everything not read yet.
  std::string rest() { return bytes(size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Whether two values are the same value of the same kind: numbers of one
// kind with the same bits (so NaN equals NaN and -0 differs from 0), texts
// and data byte for byte, containers element by element in order.
// `numbersByValue` lets numbers of different kinds match when they are
// mathematically equal (JSON keeps no kind), and `dateTolerance` lets dates
// differ by less than that many seconds.
// `integersByValue` lets signed and unsigned whole numbers match by value,
// and `signOfZero` false lets -0 match 0.
struct Sameness {
  bool numbersByValue = false;
  bool integersByValue = false;
  double dateTolerance = 0;
  bool signOfZero = true;
};

namespace detail {
inline bool SameNumber(const platform::Value& a, const platform::Value& b, const Sameness& how) {
  using Kind = platform::Value::Kind;
  const bool integers = a.isInteger() && b.isInteger();
  if (a.kind() == b.kind() || !(how.numbersByValue || (how.integersByValue && integers))) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
      case Kind::Bool: return a.boolValue() == b.boolValue();
      case Kind::Int: return a.int64Value() == b.int64Value();
      case Kind::UInt: return a.uint64Value() == b.uint64Value();
      default: {
        const double x = a.doubleValue(), y = b.doubleValue();
        return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y)) ||
               ((how.numbersByValue || !how.signOfZero) && x == y);
      }
    }
  }
  // Mixed kinds, compared exactly: a 64-bit integer fits a long double.
  auto exact = [](const platform::Value& v) -> long double {
    switch (v.kind()) {
      case Kind::Int: return static_cast<long double>(v.int64Value());
      case Kind::UInt: return static_cast<long double>(v.uint64Value());
      case Kind::Bool: return v.boolValue() ? 1 : 0;
      default: return static_cast<long double>(v.doubleValue());
    }
  };
  return exact(a) == exact(b);
}
}  // namespace detail

inline bool Same(const platform::Value& a, const platform::Value& b, const Sameness& how = {}) {
  using Kind = platform::Value::Kind;
  if (a.isNumber() && b.isNumber()) return detail::SameNumber(a, b, how);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Nothing:
    case Kind::Null: return true;
    case Kind::String: return *a.asString() == *b.asString();
    case Kind::Data: return *a.asData() == *b.asData();
    case Kind::Date: {
      const double x = a.asDate()->timeIntervalSince1970, y = b.asDate()->timeIntervalSince1970;
      return x == y || std::fabs(x - y) < how.dateTolerance;
    }
    case Kind::Array: {
      const platform::Array &x = *a.asArray(), &y = *b.asArray();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!Same(x[i], y[i], how)) return false;
      }
      return true;
    }
    case Kind::Dictionary: {
      const platform::Dictionary &x = *a.asDictionary(), &y = *b.asDictionary();
      if (x.size() != y.size()) return false;
      auto i = x.begin();
      for (auto j = y.begin(); j != y.end(); ++i, ++j) {
        if (!Same(i->first, j->first, how) || !Same(i->second, j->second, how)) return false;
      }
      return true;
    }
    case Kind::Set: {
      const platform::Set &x = *a.asSet(), &y = *b.asSet();
      if (x.size() != y.size()) return false;
      auto i = x.begin();
      for (auto j = y.begin(); j != y.end(); ++i, ++j) {
        if (!Same(*i, *j, how)) return false;
      }
      return true;
    }
    case Kind::Object: return *a.asObject() == *b.asObject();
    default: return false;
  }
}

// The value with every text, keys included, made well-formed UTF-8 (see
// platform::RepairedUTF8). Keys that become equal keep the first one's place
// and the last one's value.
inline platform::Value WellFormed(const platform::Value& value) {
  if (const auto* text = value.asString()) return platform::Value(platform::RepairedUTF8(*text));
  if (const auto* array = value.asArray()) {
    platform::Array out;
    for (const auto& element : *array) out.push_back(WellFormed(element));
    return platform::Value(std::move(out));
  }
  if (const auto* dictionary = value.asDictionary()) {
    platform::Dictionary out;
    for (const auto& [key, element] : *dictionary) out.setObject(WellFormed(element), WellFormed(key));
    return platform::Value(std::move(out));
  }
  return value;
}

// Which kinds of value MakeValue may make besides texts, numbers, booleans,
// arrays and dictionaries with text keys.
struct ValueKinds {
  bool null = false;
  bool dates = false;
  bool data = false;
  bool sets = false;
  bool numberKeys = false;  // dictionary keys that are whole numbers
  bool wellFormedTexts = false;  // texts (and text keys) of well-formed UTF-8 only
};

// A value made from the input, nested at most `depth` levels deep.
inline platform::Value MakeValue(Input& in, int depth, const ValueKinds& kinds) {
  if (kinds.wellFormedTexts) {
    platform::Value made = MakeValue(in, depth, ValueKinds{kinds.null, kinds.dates, kinds.data, kinds.sets, kinds.numberKeys, false});
    return WellFormed(made);
  }
  switch (in.choice(depth > 0 ? 12 : 9)) {
    case 0: return kinds.null ? platform::Value::null() : platform::Value(in.text(16));
    case 1: return platform::Value(in.byte() % 2 == 1);
    case 2: return platform::Value(static_cast<std::int64_t>(static_cast<std::int8_t>(in.byte())));
    case 3: return platform::Value(in.integer());
    case 4: return platform::Value(static_cast<std::uint64_t>(in.bits64()));
    case 5: return platform::Value(in.number());
    case 6:
      if (kinds.dates) return platform::Value(platform::Date{static_cast<double>(in.integer() % 100000000000LL) / 16});
      return platform::Value(in.text(8));
    case 7:
      if (kinds.data) {
        const std::string bytes = in.text(16);
        return platform::Value(platform::Data(bytes.begin(), bytes.end()));
      }
      return platform::Value(in.text(4));
    case 8: return platform::Value(in.text(32));
    case 9: {
      platform::Array array;
      for (unsigned n = in.choice(5); n > 0; --n) array.push_back(MakeValue(in, depth - 1, kinds));
      return platform::Value(std::move(array));
    }
    case 10: {
      if (kinds.sets && in.byte() % 4 == 0) {
        platform::Set set;
        for (unsigned n = in.choice(4); n > 0; --n) set.addObject(MakeValue(in, 0, kinds));
        return platform::Value(std::move(set));
      }
      [[fallthrough]];
    }
    default: {
      platform::Dictionary dictionary;
      for (unsigned n = in.choice(5); n > 0; --n) {
        platform::Value key = kinds.numberKeys && in.byte() % 4 == 0
                                  ? platform::Value(static_cast<std::int64_t>(in.byte()))
                                  : platform::Value(in.text(12));
        dictionary.setObject(MakeValue(in, depth - 1, kinds), key);
      }
      return platform::Value(std::move(dictionary));
    }
  }
}

}  // namespace fuzz
