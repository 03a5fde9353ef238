// Model objects: the kit's records that turn themselves into dictionaries of
// JSON-ready values and are built again from such dictionaries.
//
// Two class-level tables drive both directions: a class's property mapping
// (dictionary key -> property name) and its class mapping (property name ->
// the model class of a nested record). A dictionary form may carry the
// class-name tag "__tovelgames_api_class_name" with the model's class name,
// from which a nested dictionary is rebuilt into the right class.
//
// Each model class has one entry, a TovelAPIModelClass: its name, its
// superclass, how to make a plain object, its two mapping hooks and its
// properties, each declared once with a reader, a writer and an optional
// validation hook, so that properties can be read and written by name. Entries
// register themselves by class name when the library (or the program that
// declares them) loads, so that a tag or a stored class name finds its class.
//
//   class Score : public TovelAPIBaseModel {
//     TOVEL_API_MODEL(Score)
//    public:
//     static platform::Dictionary keyPathPropertyMapping() { return {{"points", "points"}}; }
//     std::int64_t points() const { return points_; }
//     void setPoints(std::int64_t points) { points_ = points; }
//    private:
//     std::int64_t points_ = 0;
//   };
//   // in the .cpp:
//   TOVEL_API_MODEL_CLASS(Score, TovelAPIBaseModel, [](TovelAPIModelClass& c) {
//     c.setPropertyMappingHook(&Score::keyPathPropertyMapping);
//     c.addProperty(TovelAPIModelProperty<Score>("points", &Score::points, &Score::setPoints));
//   })
//
// A model object has no locks: convert one object on one thread at a time.
// Class entries are immutable once registered and may be used from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>

class TovelAPIBaseModel;
class TovelAPIModelClass;

// The class-name tag's key.
TOVEL_API_EXPORT extern const char TovelAPIModelClassNameKey[];

// The not-set number: a property that holds it counts as having no value.
inline constexpr std::int64_t TovelAPINotSetNumber = 9223372036854775807LL;

// Property name -> model class.
using TovelAPIClassMapping = std::map<std::string, const TovelAPIModelClass*>;

// A convertible record.
class TOVEL_API_EXPORT TovelAPISerializableModel {
 public:
  virtual ~TovelAPISerializableModel();
  // initWithDictionary: is the class-level initWithDictionary() of each model
  // class (see TOVEL_API_MODEL).
  virtual bool updateWithDictionary(const platform::Dictionary* dictionary) = 0;
  virtual platform::Dictionary dictionary() const = 0;
  virtual platform::Dictionary dictionaryByAddingClassInfo() const = 0;
};

// A model class's entry.
class TOVEL_API_EXPORT TovelAPIModelClass {
 public:
  // Reads the property of the object; integers, doubles and booleans as
  // numbers, texts, dates, dictionaries, arrays and records as themselves,
  // nothing for an unset object property.
  using Reader = std::function<platform::Value(const TovelAPIBaseModel& object)>;
  // Writes the property; throws std::invalid_argument for a value that the
  // property cannot take.
  using Writer = std::function<void(TovelAPIBaseModel& object, const platform::Value& value)>;
  // Accepts the value about to be written (and may replace it), or rejects it.
  using Validator = std::function<bool(TovelAPIBaseModel& object, platform::Value& value)>;
  using Factory = std::function<std::shared_ptr<TovelAPIBaseModel>()>;
  using PropertyMappingHook = platform::Dictionary (*)();
  using ClassMappingHook = TovelAPIClassMapping (*)();

  struct Property {
    std::string name;
    Reader reader;
    Writer writer;
    Validator validator;  // empty: accepts every value unchanged
  };

  // `superclass` is null only for TovelAPIBaseModel itself. `factory` makes a
  // plain object (the class's init).
  TovelAPIModelClass(std::string name, const TovelAPIModelClass* superclass, Factory factory);

  void setPropertyMappingHook(PropertyMappingHook hook) { propertyMappingHook_ = hook; }
  void setClassMappingHook(ClassMappingHook hook) { classMappingHook_ = hook; }
  void addProperty(Property property);

  const std::string& name() const { return name_; }
  const TovelAPIModelClass* superclass() const { return superclass_; }
  // Whether this is `other` or one of its subclasses.
  bool isKindOfClass(const TovelAPIModelClass& other) const;

  // The class's own mappings: its hook's answer, else that of its nearest
  // ancestor that has one.
  platform::Dictionary keyPathPropertyMapping() const;
  TovelAPIClassMapping keyPathClassMapping() const;

  // The merged mappings of this class's chain (see
  // TovelAPIBaseModel::keyPathPropertyDictionary), built on first use and
  // shared by every object of the class, since the hooks' answers never
  // change. Safe from any thread.
  std::shared_ptr<const platform::Dictionary> mergedPropertyMapping() const;
  std::shared_ptr<const TovelAPIClassMapping> mergedClassMapping() const;

  // The property of this class or of an ancestor, or null.
  const Property* property(std::string_view name) const;

  // A plain object of this class (its init).
  std::shared_ptr<TovelAPIBaseModel> newObject() const;
  // A plain object updated from the dictionary; null when the update answers
  // NO.
  std::shared_ptr<TovelAPIBaseModel> initWithDictionary(const platform::Dictionary* dictionary) const;

  // Registers the entry under its name (the first entry of a name stays) and
  // answers it.
  static const TovelAPIModelClass& registerClass(const TovelAPIModelClass& entry);
  // The registered class of that name, or null.
  static const TovelAPIModelClass* named(std::string_view name);

 private:
  std::string name_;
  const TovelAPIModelClass* superclass_;
  Factory factory_;
  PropertyMappingHook propertyMappingHook_ = nullptr;
  ClassMappingHook classMappingHook_ = nullptr;
  std::vector<Property> properties_;
  struct MergedMappings;
  std::shared_ptr<MergedMappings> merged_;
};

// Conversions between a property's C++ kind and the dynamic value, for the
// readers and writers that TovelAPIModelProperty makes.
namespace TovelAPIModelValues {

template <class>
inline constexpr bool IsSharedPtr = false;
template <class M>
inline constexpr bool IsSharedPtr<std::shared_ptr<M>> = true;

template <class>
inline constexpr bool IsOptional = false;
template <class U>
inline constexpr bool IsOptional<std::optional<U>> = true;

TOVEL_API_EXPORT std::string KindName(const platform::Value& value);
[[noreturn]] TOVEL_API_EXPORT void Refuse(const std::string& property, const char* wanted,
                                         const platform::Value& value);

template <class F>
platform::Value ToValue(const F& field) {
  if constexpr (IsSharedPtr<F>) {
    return field ? platform::Value(field) : platform::Value();
  } else if constexpr (IsOptional<F>) {
    return field ? platform::Value(*field) : platform::Value();
  } else {
    return platform::Value(field);
  }
}

// The value's payload when it is of kind T, else null; and how a refusal
// names that kind.
template <class T>
const T* Payload(const platform::Value& value) {
  if constexpr (std::is_same_v<T, std::string>) return value.asString();
  else if constexpr (std::is_same_v<T, platform::Dictionary>) return value.asDictionary();
  else if constexpr (std::is_same_v<T, platform::Array>) return value.asArray();
  else if constexpr (std::is_same_v<T, platform::Date>) return value.asDate();
  else if constexpr (std::is_same_v<T, platform::Data>) return value.asData();
  else static_assert(sizeof(T) == 0, "no conversion for this property kind");
}
template <class T>
constexpr const char* KindWanted() {
  if constexpr (std::is_same_v<T, std::string>) return "a text";
  else if constexpr (std::is_same_v<T, platform::Dictionary>) return "a dictionary";
  else if constexpr (std::is_same_v<T, platform::Array>) return "an array";
  else if constexpr (std::is_same_v<T, platform::Date>) return "a date";
  else return "data";
}

template <class F>
F FromValue(const platform::Value& value, const std::string& property) {
  if constexpr (std::is_same_v<F, platform::Value>) {
    return value;
  } else if constexpr (std::is_arithmetic_v<F>) {
    // Booleans, signed and unsigned integers and doubles: any number, with
    // the platform's conversions between number kinds.
    if (!value.isNumber()) Refuse(property, "a number", value);
    if constexpr (std::is_same_v<F, bool>) return value.boolValue();
    else if constexpr (std::is_floating_point_v<F>) return value.doubleValue();
    else if constexpr (std::is_signed_v<F>) return static_cast<F>(value.int64Value());
    else return static_cast<F>(value.uint64Value());
  } else if constexpr (IsOptional<F>) {
    if (value.isNothing()) return std::nullopt;
    return FromValue<typename F::value_type>(value, property);
  } else if constexpr (IsSharedPtr<F>) {
    if (value.isNothing()) return nullptr;
    if (auto object = value.objectAs<typename F::element_type>()) return object;
    Refuse(property, "a record of its class", value);
  } else {
    if (const F* payload = Payload<F>(value)) return *payload;
    Refuse(property, KindWanted<F>(), value);
  }
}

}  // namespace TovelAPIModelValues

// A property of model class T from its reader and writer members (which may be
// members of a base class of T).
template <class T, class R, class Owner, class W>
TovelAPIModelClass::Property TovelAPIModelProperty(std::string name, R (Owner::*reader)() const,
                                                   void (Owner::*writer)(W),
                                                   TovelAPIModelClass::Validator validator = {}) {
  static_assert(std::is_base_of_v<Owner, T>);
  using Field = std::remove_cvref_t<W>;
  TovelAPIModelClass::Property property;
  property.name = name;
  property.reader = [reader](const TovelAPIBaseModel& object) {
    return TovelAPIModelValues::ToValue<std::remove_cvref_t<R>>((static_cast<const T&>(object).*reader)());
  };
  property.writer = [writer, name](TovelAPIBaseModel& object, const platform::Value& value) {
    (static_cast<T&>(object).*writer)(TovelAPIModelValues::FromValue<Field>(value, name));
  };
  property.validator = std::move(validator);
  return property;
}

// The members every model class declares: its class entry, the entry of an
// object, and the class-level initWithDictionary.
#define TOVEL_API_MODEL(ClassName)                                                                      \
 public:                                                                                               \
  static const TovelAPIModelClass& modelClass();                                                       \
  const TovelAPIModelClass& objectClass() const override { return modelClass(); }                      \
  static std::shared_ptr<ClassName> initWithDictionary(const platform::Dictionary* dictionary) {       \
    return std::static_pointer_cast<ClassName>(modelClass().initWithDictionary(dictionary));           \
  }                                                                                                    \
                                                                                                       \
 private:

// Defines ClassName::modelClass() in a source file and registers the class
// when that file loads. The last argument, a function, receives the new entry
// to add its hooks and properties.
#define TOVEL_API_MODEL_CLASS(ClassName, SuperclassName, ...)                                         \
  const TovelAPIModelClass& ClassName::modelClass() {                                                  \
    static const TovelAPIModelClass& entry = TovelAPIModelClass::registerClass([] {                     \
      TovelAPIModelClass made(#ClassName, &SuperclassName::modelClass(),                                 \
                              [] { return std::static_pointer_cast<TovelAPIBaseModel>(std::make_shared<ClassName>()); }); \
      (__VA_ARGS__)(made);                                                                             \
      return made;                                                                                     \
    }());                                                                                              \
    return entry;                                                                                      \
  }                                                                                                    \
  [[maybe_unused]] static const bool ClassName##_registered_at_load = (ClassName::modelClass(), true);

// Base of every model class.
class TOVEL_API_EXPORT TovelAPIBaseModel : public platform::Object, public virtual TovelAPISerializableModel {
 public:
  static const TovelAPIModelClass& modelClass();
  // The entry of the object's own class.
  virtual const TovelAPIModelClass& objectClass() const;
  std::string className() const override;

  static std::shared_ptr<TovelAPIBaseModel> initWithDictionary(const platform::Dictionary* dictionary);

  // The class-level hooks. The base has no property mapping of its own: asked
  // for it, it logs "You must override this method!" and answers an empty one.
  // Its class mapping is empty.
  static platform::Dictionary keyPathPropertyMapping();
  static TovelAPIClassMapping keyPathClassMapping();

  // The merged mappings of the object's class chain, taken on first use and
  // kept; on a key that several classes map, the class nearest the base wins.
  // Objects of one class share one table until a table is set on an object.
  const platform::Dictionary& keyPathPropertyDictionary() const;
  void setKeyPathPropertyDictionary(platform::Dictionary dictionary);
  const TovelAPIClassMapping& keyPathClassDictionary() const;
  void setKeyPathClassDictionary(TovelAPIClassMapping dictionary);

  // Serialisation in: applies the keys of the dictionary in its own order.
  // Answers NO when a value cannot be turned in, validated or written (logged
  // as "Caught exception: ...") or a validation hook rejects it; the keys
  // applied before stay applied. An absent or empty dictionary answers YES.
  bool updateWithDictionary(const platform::Dictionary* dictionary) override;
  bool updateWithDictionary(const platform::Dictionary& dictionary) { return updateWithDictionary(&dictionary); }

  // The dictionary form, without and with the class-name tag.
  platform::Dictionary dictionary() const override;
  platform::Dictionary dictionaryByAddingClassInfo() const override;
  platform::Dictionary dictionaryWithClassInfo(bool withClassInfo) const;
  platform::Array JSONValueForArray(const platform::Array& array, bool withClassInfo) const;

  // Turns one input value into the value for the property: a dictionary into
  // a record of the class that the class mapping or its tag names, an array
  // element by element. Throws std::invalid_argument for an array element
  // whose rebuild fails.
  platform::Value valueForObject(const platform::Value& value, const std::string& forKey) const;

  // The text of the "ts" entry of the dictionary form's "parameters", or
  // "(null)" when either is missing.
  std::string description() const override;

  // By-name property access. Reading a name that the class does not have
  // answers nothing; writing one throws std::invalid_argument, as does a
  // value that the property cannot take.
  platform::Value valueForKey(const std::string& key) const;
  void setValueForKey(const platform::Value& value, const std::string& key);
  // The property's validation hook (the default accepts the value as it is).
  bool validateValue(platform::Value& ioValue, const std::string& forKey);

 private:
  // The class's shared tables until one is set on this object.
  mutable std::shared_ptr<const platform::Dictionary> keyPathPropertyDictionary_;
  mutable std::shared_ptr<const TovelAPIClassMapping> keyPathClassDictionary_;
};

// The response class that requests name; it maps no keys.
class TOVEL_API_EXPORT TovelAPIBaseResponseModel : public TovelAPIBaseModel {
  TOVEL_API_MODEL(TovelAPIBaseResponseModel)

 public:
  static platform::Dictionary keyPathPropertyMapping();
};
