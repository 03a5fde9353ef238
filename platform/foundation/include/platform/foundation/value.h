// The dynamic value type: what the device's frameworks call "any object".
//
// A Value is one of: nothing, the null marker, a boolean, a signed or unsigned
// 64-bit integer, a double, a UTF-8 text, a date, data (bytes), an array, a
// dictionary, a set, or a reference to an Object (the records of the kits).
// Values are copied by value; containers own their elements. A reference to an
// Object shares the object.
//
// description() is the text form that the object directive "%@" prints:
//   nothing          (null)
//   null marker      <null>
//   boolean          1 / 0            (as a number)
//   whole number     its decimal digits
//   double           shortest text that reads back the same ("1.5", "10")
//   text             the text itself
//   date             2024-05-01 10:20:30 +0000
//   data             {length = 2, bytes = 0x0aff}
//   array            ( elements, one per line, indented by four blanks )
//   dictionary       { key = value; one per line }
//   set              {( elements )}
//   object           the object's own description()
//
// Dictionaries keep their keys in insertion order ("the dictionary's own
// order"); setting an existing key replaces its value in place. Keys may be
// values of any kind; two keys are the same when their values are equal.
//
// Values are plain data: a Value may be used from any thread, but one Value
// must not be changed on one thread while another reads it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class Value;
class Dictionary;
class Set;

// Root of the objects that a Value can refer to. A kit's record derives from
// it so that it can travel in containers and print itself through "%@".
class Object {
 public:
  virtual ~Object();
  // The text that "%@" prints for the object.
  virtual std::string description() const;
  // The object's class name, as a kit names its classes.
  virtual std::string className() const;
};

// Bytes.
using Data = std::vector<std::uint8_t>;

// A point in time: seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double timeIntervalSince1970 = 0;

  // The process clock's current date (see clock.h).
  static Date now();
  Date addingTimeInterval(double seconds) const { return Date{timeIntervalSince1970 + seconds}; }
  double timeIntervalSinceDate(const Date& other) const {
    return timeIntervalSince1970 - other.timeIntervalSince1970;
  }
  // "2024-05-01 10:20:30 +0000".
  std::string description() const;
  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;
};

using Array = std::vector<Value>;

// The null marker (the platform's NSNull).
struct Null {
  bool operator==(const Null&) const = default;
};

class Value {
 public:
  enum class Kind {
    Nothing,
    Null,
    Bool,
    Int,
    UInt,
    Double,
    String,
    Date,
    Data,
    Array,
    Dictionary,
    Set,
    Object,
  };

  Value();  // nothing
  Value(std::nullopt_t);
  Value(Null);
  Value(bool v);
  Value(int v);
  Value(long v);
  Value(long long v);
  Value(unsigned v);
  Value(unsigned long v);
  Value(unsigned long long v);
  Value(double v);
  Value(const char* v);  // nullptr gives nothing
  Value(std::string v);
  Value(std::string_view v);
  Value(const std::optional<std::string>& v);  // nothing when empty
  Value(platform::Date v);
  Value(platform::Data v);
  Value(platform::Array v);
  Value(platform::Dictionary v);
  Value(platform::Set v);
  Value(std::shared_ptr<platform::Object> v);  // nullptr gives nothing
  template <class T, class = std::enable_if_t<std::is_base_of_v<platform::Object, T>>>
  Value(std::shared_ptr<T> v) : Value(std::static_pointer_cast<platform::Object>(std::move(v))) {}

  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value null() { return Value(Null{}); }

  Kind kind() const;
  bool isNothing() const { return kind() == Kind::Nothing; }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  // Booleans and the three number kinds: what the platform holds as a number.
  bool isNumber() const;
  bool isInteger() const { return kind() == Kind::Int || kind() == Kind::UInt; }
  bool isString() const { return kind() == Kind::String; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isData() const { return kind() == Kind::Data; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }
  bool isSet() const { return kind() == Kind::Set; }
  bool isObject() const { return kind() == Kind::Object; }

  // Number readers, with the platform's conversions between number kinds
  // (a double is cut toward zero, a boolean is 1 or 0). Anything that is not
  // a number answers 0 / false.
  bool boolValue() const;
  std::int64_t int64Value() const;
  std::uint64_t uint64Value() const;
  double doubleValue() const;

  // Typed access; each answers nullptr when the value is of another kind.
  const std::string* asString() const;
  const platform::Date* asDate() const;
  const platform::Data* asData() const;
  const platform::Array* asArray() const;
  platform::Array* asArray();
  const platform::Dictionary* asDictionary() const;
  platform::Dictionary* asDictionary();
  const platform::Set* asSet() const;
  const std::shared_ptr<platform::Object>* asObject() const;
  // The referred object when it is of class T (or derived from it).
  template <class T>
  std::shared_ptr<T> objectAs() const {
    auto p = asObject();
    return p ? std::dynamic_pointer_cast<T>(*p) : nullptr;
  }

  // The text when this is a text, else nothing.
  std::optional<std::string> optionalString() const;

  // The text that "%@" prints for this value.
  std::string description() const;

  // Equality as the platform compares objects: numbers compare by value across
  // kinds (1 == 1u == 1.0 == true), texts by their bytes, containers element by
  // element, objects by identity.
  bool operator==(const Value& other) const;

 private:
  struct Rep;
  std::shared_ptr<const Rep> rep_;  // copy-on-write payload; null for nothing
  friend struct ValueAccess;
};

// A dictionary that keeps its keys in insertion order.
//
// The entries stand in one vector, in their order. A dictionary of more than
// a handful of keys also keeps a hash index beside them, so that lookups and
// inserts take about constant time however many keys it holds; removing a
// key takes time in proportion to the size, as erasing from the vector does.
class Dictionary {
 public:
  using Entry = std::pair<Value, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  Dictionary();
  Dictionary(std::initializer_list<Entry> entries);
  Dictionary(const Dictionary& other);
  Dictionary(Dictionary&& other) noexcept;
  Dictionary& operator=(const Dictionary& other);
  Dictionary& operator=(Dictionary&& other) noexcept;
  ~Dictionary();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The value under the key, or nothing.
  Value objectForKey(const Value& key) const;
  const Value* find(const Value& key) const;
  bool contains(const Value& key) const { return find(key) != nullptr; }
  // Adds the key at the end, or replaces the value of an existing key in place.
  // Setting nothing removes the key.
  void setObject(const Value& value, const Value& forKey);
  void removeObjectForKey(const Value& key);
  void removeAllObjects();
  // Room for that many entries without growing again.
  void reserve(std::size_t count);
  // Keys in the dictionary's own order.
  std::vector<Value> allKeys() const;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool operator==(const Dictionary& other) const;  // same entries, any order

 private:
  struct Index;
  // The position of the key's entry, or size() when there is none.
  std::size_t position(const Value& key) const;
  // Builds, drops or refills the index after the entries changed otherwise
  // than by one added entry.
  void reindex();

  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;  // null while the dictionary is small
};

// An unordered collection of distinct values (kept in insertion order here).
class Set {
 public:
  using const_iterator = std::vector<Value>::const_iterator;
  Set() = default;
  Set(std::initializer_list<Value> values);
  void addObject(const Value& value);
  bool containsObject(const Value& value) const;
  std::size_t size() const { return values_.size(); }
  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }
  bool operator==(const Set& other) const;

 private:
  std::vector<Value> values_;
};

// A text's boolean reading, as the platform's text class gives it: after
// leading white space, an optional sign and leading zeros, a text that begins
// with Y, y, T, t or a digit from 1 to 9 is true; every other text is false.
bool TextBoolValue(std::string_view text);

}  // namespace platform
