// The dynamic value type. The payload lives in one shared, immutable Rep so
// that copying a Value (which the kits do constantly: every dictionary read
// hands out a copy) is a reference-count bump; the mutable container accessors
// detach before handing out a pointer, so a change never shows through another
// copy.
#include <platform/foundation/value.h>

#include <cxxabi.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <typeinfo>

#include <platform/foundation/clock.h>

namespace platform {

// ---------------------------------------------------------------------------
// Object

Object::~Object() = default;

std::string Object::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : mangled;
  std::free(demangled);
  return name;
}

std::string Object::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + className() + ": " + address + ">";
}

// ---------------------------------------------------------------------------
// Date

Date Date::now() { return Date{platform::clock::Now()}; }

std::string Date::description() const {
  double seconds = std::floor(timeIntervalSince1970);
  // Years beyond what the C library can break down are clamped rather than
  // handed to gmtime as an out-of-range conversion.
  constexpr double kLimit = 253402300799.0;  // 9999-12-31 23:59:59
  if (!(seconds >= -kLimit)) seconds = -kLimit;  // also catches NaN
  if (seconds > kLimit) seconds = kLimit;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "(invalid date)";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// ---------------------------------------------------------------------------
// Value representation

// The alternatives follow Value::Kind, less Nothing (which is a null rep_).
struct Value::Rep {
  using Payload = std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Date, Data, Array,
                               Dictionary, Set, std::shared_ptr<Object>>;
  Payload payload;

  template <class T>
  explicit Rep(T&& v) : payload(std::forward<T>(v)) {}
};

// The file's helpers reach the private representation through this friend.
struct ValueAccess {
  using Rep = Value::Rep;
};

namespace {

using Rep = ValueAccess::Rep;

template <class T>
std::shared_ptr<const Rep> MakeRep(T&& v) {
  return std::make_shared<Rep>(std::forward<T>(v));
}

// The null marker and the two booleans are shared by every Value that holds
// them; they are never changed (only containers are ever detached), and are
// left alive at exit so that Values in static storage may outlive them.
const std::shared_ptr<const Rep>& NullRep() {
  static auto* rep = new std::shared_ptr<const Rep>(MakeRep(Null{}));
  return *rep;
}
const std::shared_ptr<const Rep>& BoolRep(bool v) {
  static auto* yes = new std::shared_ptr<const Rep>(MakeRep(true));
  static auto* no = new std::shared_ptr<const Rep>(MakeRep(false));
  return v ? *yes : *no;
}

template <class To>
To ClampDouble(double d) {
  if (std::isnan(d)) return 0;
  // The bounds are powers of two, so they are exact as doubles.
  constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<To>::max());  // rounds up to 2^N
  if (d <= lo) return std::numeric_limits<To>::min();
  if (d >= hi) return std::numeric_limits<To>::max();
  return static_cast<To>(d);  // truncates toward zero
}

std::string DoubleText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, result.ptr);
}

// Whether a text prints bare inside a container, as the platform prints
// identifiers; anything else is quoted.
bool PrintsBare(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string QuotedText(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string DataText(const Data& data) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "{length = " + std::to_string(data.size()) + ", bytes = 0x";
  auto hex = [&](std::uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  };
  // Long data shows its head and tail only, as the platform does, so that a
  // large payload in a log line stays readable.
  if (data.size() <= 24) {
    for (auto b : data) hex(b);
  } else {
    for (std::size_t i = 0; i < 16; ++i) hex(data[i]);
    out += " ... ";
    for (std::size_t i = data.size() - 4; i < data.size(); ++i) hex(data[i]);
  }
  out += "}";
  return out;
}

void Describe(const Value& v, int depth, bool nested, std::string& out);

void DescribeElements(const std::vector<Value>& values, int depth, std::string& out) {
  std::string indent(static_cast<std::size_t>(depth + 1) * 4, ' ');
  out += "(";
  if (values.empty()) {
    out += ")";
    return;
  }
  out += "\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += indent;
    Describe(values[i], depth + 1, true, out);
    if (i + 1 < values.size()) out += ",";
    out += "\n";
  }
  out.append(static_cast<std::size_t>(depth) * 4, ' ');
  out += ")";
}

void Describe(const Value& v, int depth, bool nested, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::String:
      if (nested && !PrintsBare(*v.asString()))
        out += QuotedText(*v.asString());
      else
        out += *v.asString();
      return;
    case Value::Kind::Array:
      DescribeElements(*v.asArray(), depth, out);
      return;
    case Value::Kind::Set: {
      std::vector<Value> values(v.asSet()->begin(), v.asSet()->end());
      out += "{";
      DescribeElements(values, depth, out);
      out += "}";
      return;
    }
    case Value::Kind::Dictionary: {
      const Dictionary& d = *v.asDictionary();
      if (d.empty()) {
        out += "{}";
        return;
      }
      std::string indent(static_cast<std::size_t>(depth + 1) * 4, ' ');
      out += "{\n";
      for (const auto& [key, value] : d) {
        out += indent;
        Describe(key, depth + 1, true, out);
        out += " = ";
        Describe(value, depth + 1, true, out);
        out += ";\n";
      }
      out.append(static_cast<std::size_t>(depth) * 4, ' ');
      out += "}";
      return;
    }
    default:
      out += v.description();
      return;
  }
}

// Numbers as the platform compares them: by value, whatever their kinds.
// Whole numbers widen to 128 bits, which holds every Int and UInt exactly; a
// double equals a whole number only when it is that exact integer.
bool NumbersEqual(const Value& a, const Value& b) {
  auto wide = [](const Value& v) -> __int128 {
    switch (v.kind()) {
      case Value::Kind::Bool: return v.boolValue() ? 1 : 0;
      case Value::Kind::Int: return v.int64Value();
      default: return static_cast<__int128>(v.uint64Value());
    }
  };
  bool aDouble = a.kind() == Value::Kind::Double;
  bool bDouble = b.kind() == Value::Kind::Double;
  if (aDouble && bDouble) {
    double x = a.doubleValue(), y = b.doubleValue();
    // NaN equals itself here, so that a NaN stays findable in a container.
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  if (!aDouble && !bDouble) return wide(a) == wide(b);
  double d = aDouble ? a.doubleValue() : b.doubleValue();
  const Value& whole = aDouble ? b : a;
  if (!std::isfinite(d) || std::trunc(d) != d) return false;
  if (d < -1.8446744073709552e19 || d > 1.8446744073709552e19) return false;  // beyond any Int/UInt
  return static_cast<__int128>(d) == wide(whole);
}

}  // namespace

// ---------------------------------------------------------------------------
// Value

Value::Value() = default;
Value::Value(std::nullopt_t) {}
Value::Value(Null) : rep_(NullRep()) {}
Value::Value(bool v) : rep_(BoolRep(v)) {}
Value::Value(int v) : rep_(MakeRep(static_cast<std::int64_t>(v))) {}
Value::Value(long v) : rep_(MakeRep(static_cast<std::int64_t>(v))) {}
Value::Value(long long v) : rep_(MakeRep(static_cast<std::int64_t>(v))) {}
Value::Value(unsigned v) : rep_(MakeRep(static_cast<std::uint64_t>(v))) {}
Value::Value(unsigned long v) : rep_(MakeRep(static_cast<std::uint64_t>(v))) {}
Value::Value(unsigned long long v) : rep_(MakeRep(static_cast<std::uint64_t>(v))) {}
Value::Value(double v) : rep_(MakeRep(v)) {}
Value::Value(const char* v) {
  if (v) rep_ = MakeRep(std::string(v));
}
Value::Value(std::string v) : rep_(MakeRep(std::move(v))) {}
Value::Value(std::string_view v) : rep_(MakeRep(std::string(v))) {}
Value::Value(const std::optional<std::string>& v) {
  if (v) rep_ = MakeRep(*v);
}
Value::Value(platform::Date v) : rep_(MakeRep(v)) {}
Value::Value(platform::Data v) : rep_(MakeRep(std::move(v))) {}
Value::Value(platform::Array v) : rep_(MakeRep(std::move(v))) {}
Value::Value(platform::Dictionary v) : rep_(MakeRep(std::move(v))) {}
Value::Value(platform::Set v) : rep_(MakeRep(std::move(v))) {}
Value::Value(std::shared_ptr<platform::Object> v) {
  if (v) rep_ = MakeRep(std::move(v));
}

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value::Kind Value::kind() const {
  if (!rep_) return Kind::Nothing;
  return static_cast<Kind>(rep_->payload.index() + 1);
}

bool Value::isNumber() const {
  switch (kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    case Kind::Double: return true;
    default: return false;
  }
}

bool Value::boolValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(rep_->payload);
    case Kind::Int: return std::get<std::int64_t>(rep_->payload) != 0;
    case Kind::UInt: return std::get<std::uint64_t>(rep_->payload) != 0;
    case Kind::Double: return std::get<double>(rep_->payload) != 0;
    default: return false;
  }
}

std::int64_t Value::int64Value() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(rep_->payload) ? 1 : 0;
    case Kind::Int: return std::get<std::int64_t>(rep_->payload);
    case Kind::UInt: {
      std::uint64_t u = std::get<std::uint64_t>(rep_->payload);
      constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      return u > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
    }
    case Kind::Double: return ClampDouble<std::int64_t>(std::get<double>(rep_->payload));
    default: return 0;
  }
}

std::uint64_t Value::uint64Value() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(rep_->payload) ? 1 : 0;
    case Kind::Int: {
      std::int64_t i = std::get<std::int64_t>(rep_->payload);
      return i < 0 ? 0 : static_cast<std::uint64_t>(i);
    }
    case Kind::UInt: return std::get<std::uint64_t>(rep_->payload);
    case Kind::Double: return ClampDouble<std::uint64_t>(std::get<double>(rep_->payload));
    default: return 0;
  }
}

double Value::doubleValue() const {
  switch (kind()) {
    case Kind::Bool: return std::get<bool>(rep_->payload) ? 1.0 : 0.0;
    case Kind::Int: return static_cast<double>(std::get<std::int64_t>(rep_->payload));
    case Kind::UInt: return static_cast<double>(std::get<std::uint64_t>(rep_->payload));
    case Kind::Double: return std::get<double>(rep_->payload);
    default: return 0;
  }
}

const std::string* Value::asString() const { return rep_ ? std::get_if<std::string>(&rep_->payload) : nullptr; }
const platform::Date* Value::asDate() const { return rep_ ? std::get_if<Date>(&rep_->payload) : nullptr; }
const platform::Data* Value::asData() const { return rep_ ? std::get_if<Data>(&rep_->payload) : nullptr; }
const platform::Array* Value::asArray() const { return rep_ ? std::get_if<Array>(&rep_->payload) : nullptr; }
const platform::Dictionary* Value::asDictionary() const {
  return rep_ ? std::get_if<Dictionary>(&rep_->payload) : nullptr;
}
const platform::Set* Value::asSet() const { return rep_ ? std::get_if<Set>(&rep_->payload) : nullptr; }
const std::shared_ptr<platform::Object>* Value::asObject() const {
  return rep_ ? std::get_if<std::shared_ptr<Object>>(&rep_->payload) : nullptr;
}

// Containers are the only payloads handed out for change. Every container Rep
// is made by make_shared as a non-const Rep, so casting away const after the
// detach is sound; when another Value still shares the Rep, it is cloned first.
platform::Array* Value::asArray() {
  if (kind() != Kind::Array) return nullptr;
  if (rep_.use_count() != 1) rep_ = std::make_shared<Rep>(*rep_);
  return std::get_if<Array>(&const_cast<Rep*>(rep_.get())->payload);
}

platform::Dictionary* Value::asDictionary() {
  if (kind() != Kind::Dictionary) return nullptr;
  if (rep_.use_count() != 1) rep_ = std::make_shared<Rep>(*rep_);
  return std::get_if<Dictionary>(&const_cast<Rep*>(rep_.get())->payload);
}

std::optional<std::string> Value::optionalString() const {
  if (auto s = asString()) return *s;
  return std::nullopt;
}

std::string Value::description() const {
  switch (kind()) {
    case Kind::Nothing: return "(null)";
    case Kind::Null: return "<null>";
    case Kind::Bool: return std::get<bool>(rep_->payload) ? "1" : "0";
    case Kind::Int: return std::to_string(std::get<std::int64_t>(rep_->payload));
    case Kind::UInt: return std::to_string(std::get<std::uint64_t>(rep_->payload));
    case Kind::Double: return DoubleText(std::get<double>(rep_->payload));
    case Kind::String: return std::get<std::string>(rep_->payload);
    case Kind::Date: return std::get<Date>(rep_->payload).description();
    case Kind::Data: return DataText(std::get<Data>(rep_->payload));
    case Kind::Object: return std::get<std::shared_ptr<Object>>(rep_->payload)->description();
    case Kind::Array:
    case Kind::Dictionary:
    case Kind::Set: {
      std::string out;
      Describe(*this, 0, false, out);
      return out;
    }
  }
  return "(null)";
}

bool Value::operator==(const Value& other) const {
  Kind a = kind(), b = other.kind();
  if (isNumber() && other.isNumber()) return NumbersEqual(*this, other);
  if (a != b) return false;
  if (rep_ == other.rep_) return true;  // same payload (also both nothing)
  switch (a) {
    case Kind::Nothing:
    case Kind::Null: return true;
    case Kind::String: return *asString() == *other.asString();
    case Kind::Date: return *asDate() == *other.asDate();
    case Kind::Data: return *asData() == *other.asData();
    case Kind::Array: return *asArray() == *other.asArray();
    case Kind::Dictionary: return *asDictionary() == *other.asDictionary();
    case Kind::Set: return *asSet() == *other.asSet();
    case Kind::Object: return asObject()->get() == other.asObject()->get();
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Dictionary
//
// The entries stand in a vector, in their order. Up to kLinearLimit entries a
// lookup scans them: over a few contiguous entries that beats hashing the key,
// and a small dictionary (the kits make many, one per report) costs nothing
// more than its vector. Beyond that, an open-addressing table beside the
// entries maps each key's hash to its entry's position.

namespace {

constexpr std::size_t kLinearLimit = 16;

// Keys are almost always texts: compare those without the general path.
inline bool SameKey(const Value& a, const Value& b) {
  const std::string* sa = a.asString();
  const std::string* sb = b.asString();
  if (sa && sb) return *sa == *sb;
  if (sa || sb) return false;
  return a == b;
}

std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t DoubleBits(double d) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof d);
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

std::uint64_t BytesHash(std::string_view bytes) { return Mix(std::hash<std::string_view>{}(bytes)); }

// Numbers that compare equal hash alike whatever their kinds: every whole
// value (a double too, when it is one) hashes as that integer.
std::uint64_t NumberHash(const Value& v) {
  __int128 whole = 0;
  switch (v.kind()) {
    case Value::Kind::Bool: whole = v.boolValue() ? 1 : 0; break;
    case Value::Kind::Int: whole = v.int64Value(); break;
    case Value::Kind::UInt: whole = static_cast<__int128>(v.uint64Value()); break;
    default: {
      const double d = v.doubleValue();
      if (std::isnan(d)) return 0x7ff8;  // NaN equals itself as a key
      if (!std::isfinite(d) || std::trunc(d) != d || d < -1.8446744073709552e19 || d > 1.8446744073709552e19) {
        return Mix(DoubleBits(d));
      }
      whole = static_cast<__int128>(d);  // -0.0 becomes 0
    }
  }
  const auto bits = static_cast<unsigned __int128>(whole);
  return Mix(static_cast<std::uint64_t>(bits) ^ Mix(static_cast<std::uint64_t>(bits >> 64)));
}

// A hash that agrees with SameKey: keys that are the same hash alike.
std::uint64_t KeyHash(const Value& key) {
  switch (key.kind()) {
    case Value::Kind::String: return BytesHash(*key.asString());
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double: return NumberHash(key);
    case Value::Kind::Date: {
      const double d = key.asDate()->timeIntervalSince1970;
      return Mix(DoubleBits(d == 0 ? 0.0 : d) ^ 0xda7e);
    }
    case Value::Kind::Data: {
      const Data& data = *key.asData();
      return BytesHash(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())) ^ 0xda7a;
    }
    case Value::Kind::Array: {
      std::uint64_t h = 0xa77a;
      for (const Value& element : *key.asArray()) h = Mix(h ^ KeyHash(element));
      return h;
    }
    // Both compare their entries in any order: only the size is certain.
    case Value::Kind::Dictionary: return Mix(key.asDictionary()->size() ^ 0xd1c7);
    case Value::Kind::Set: return Mix(key.asSet()->size() ^ 0x5e7);
    case Value::Kind::Object: return Mix(reinterpret_cast<std::uintptr_t>(key.asObject()->get()));
    case Value::Kind::Null: return 0x0b1;
    case Value::Kind::Nothing: break;
  }
  return 0;
}

// The 32 bits of the key's hash that the index keeps.
std::uint32_t IndexHash(const Value& key) { return static_cast<std::uint32_t>(KeyHash(key) >> 32); }

}  // namespace

// Each slot holds a key's 32-bit hash in its high half and its entry's
// position plus one in its low half; 0 marks a free slot. The table is at
// most half full, so probes stay short.
struct Dictionary::Index {
  std::vector<std::uint64_t> slots;
  std::size_t used = 0;

  // Makes room for `count` keys; the only step that allocates.
  void reserve(std::size_t count) {
    if (!slots.empty() && count * 2 <= slots.size()) return;
    std::size_t capacity = slots.empty() ? 64 : slots.size();
    while (capacity < count * 2) capacity *= 2;
    std::vector<std::uint64_t> grown(capacity, 0);
    for (std::uint64_t slot : slots) {
      if (slot) place(grown, slot);
    }
    slots.swap(grown);
  }

  static void place(std::vector<std::uint64_t>& table, std::uint64_t slot) {
    const std::size_t mask = table.size() - 1;
    std::size_t i = static_cast<std::size_t>(slot >> 32) & mask;
    while (table[i]) i = (i + 1) & mask;
    table[i] = slot;
  }

  // After reserve() for one more key.
  void insert(std::uint32_t hash, std::size_t position) {
    place(slots, (std::uint64_t{hash} << 32) | (position + 1));
    ++used;
  }

  std::size_t find(std::uint32_t hash, const Value& key, const std::vector<Entry>& entries) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots[i];
      if (!slot) return entries.size();
      const std::size_t position = static_cast<std::size_t>(slot & 0xffffffffu) - 1;
      if (static_cast<std::uint32_t>(slot >> 32) == hash && SameKey(entries[position].first, key)) return position;
    }
  }

  static std::unique_ptr<Index> over(const std::vector<Entry>& entries) {
    auto index = std::make_unique<Index>();
    index->reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) index->insert(IndexHash(entries[i].first), i);
    return index;
  }
};

Dictionary::Dictionary() = default;

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const auto& [key, value] : entries) setObject(value, key);
}

Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Dictionary::Dictionary(Dictionary&& other) noexcept = default;

Dictionary& Dictionary::operator=(const Dictionary& other) {
  if (this != &other) {
    Dictionary copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Dictionary& Dictionary::operator=(Dictionary&& other) noexcept = default;

Dictionary::~Dictionary() = default;

std::size_t Dictionary::position(const Value& key) const {
  if (index_) return index_->find(IndexHash(key), key, entries_);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (SameKey(entries_[i].first, key)) return i;
  }
  return entries_.size();
}

void Dictionary::reindex() {
  // Without an index every lookup still scans correctly, so a failure to
  // build one leaves a sound (if slower) dictionary.
  index_.reset();
  if (entries_.size() > kLinearLimit) index_ = Index::over(entries_);
}

const Value* Dictionary::find(const Value& key) const {
  const std::size_t at = position(key);
  return at < entries_.size() ? &entries_[at].second : nullptr;
}

Value Dictionary::objectForKey(const Value& key) const {
  const Value* v = find(key);
  return v ? *v : Value();
}

void Dictionary::setObject(const Value& value, const Value& forKey) {
  if (value.isNothing()) {
    removeObjectForKey(forKey);
    return;
  }
  if (!index_) {
    const std::size_t at = position(forKey);
    if (at < entries_.size()) {
      entries_[at].second = value;
      return;
    }
    entries_.emplace_back(forKey, value);
    if (entries_.size() > kLinearLimit) reindex();
    return;
  }
  const std::uint32_t hash = IndexHash(forKey);
  const std::size_t at = index_->find(hash, forKey, entries_);
  if (at < entries_.size()) {
    entries_[at].second = value;
    return;
  }
  // Room first, so that a failing allocation changes nothing.
  index_->reserve(entries_.size() + 1);
  entries_.emplace_back(forKey, value);
  index_->insert(hash, entries_.size() - 1);
}

void Dictionary::removeObjectForKey(const Value& key) {
  const std::size_t at = position(key);
  if (at >= entries_.size()) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  // The later entries moved up by one.
  if (index_) reindex();
}

void Dictionary::removeAllObjects() {
  entries_.clear();
  index_.reset();
}

void Dictionary::reserve(std::size_t count) {
  entries_.reserve(count);
  if (index_) index_->reserve(count);
}

std::vector<Value> Dictionary::allKeys() const {
  std::vector<Value> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return keys;
}

bool Dictionary::operator==(const Dictionary& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  for (const auto& [key, value] : entries_) {
    const Value* theirs = other.find(key);
    if (!theirs || !(*theirs == value)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Set

Set::Set(std::initializer_list<Value> values) {
  for (const auto& v : values) addObject(v);
}

void Set::addObject(const Value& value) {
  if (!containsObject(value)) values_.push_back(value);
}

bool Set::containsObject(const Value& value) const {
  for (const auto& v : values_)
    if (v == value) return true;
  return false;
}

bool Set::operator==(const Set& other) const {
  if (values_.size() != other.values_.size()) return false;
  for (const auto& v : values_)
    if (!other.containsObject(v)) return false;
  return true;
}

bool TextBoolValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace platform
