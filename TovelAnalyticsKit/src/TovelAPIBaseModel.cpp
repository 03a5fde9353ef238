#include <TovelAnalyticsKit/TovelAPIBaseModel.h>

#include <cmath>
#include <mutex>
#include <unordered_map>

#include <platform/foundation/json.h>

#include <TovelAnalyticsKit/TovelAPIDevice.h>
#include <TovelAnalyticsKit/TovelAPIEvent.h>
#include <TovelAnalyticsKit/TovelAPIExtensions.h>
#include <TovelAnalyticsKit/TovelAPIRequest.h>

#include "TovelAPIInternal.h"

const char TovelAPIModelClassNameKey[] = "__tovelgames_api_class_name";

TovelAPISerializableModel::~TovelAPISerializableModel() = default;

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<TovelAPIModelClass>> entries;
  std::unordered_map<std::string, const TovelAPIModelClass*> byName;
};

Registry& TheRegistry() {
  // Never destroyed: records may be rebuilt while the process ends.
  static Registry* const registry = new Registry();
  return *registry;
}

bool IsNotSetNumber(const platform::Value& value) {
  // Only whole numbers hold the marker; a double near 2^63 is a real value.
  if (value.kind() == platform::Value::Kind::Int) return value.int64Value() == TovelAPINotSetNumber;
  if (value.kind() == platform::Value::Kind::UInt) {
    return value.uint64Value() == static_cast<std::uint64_t>(TovelAPINotSetNumber);
  }
  return false;
}

std::shared_ptr<TovelAPIBaseModel> ModelOf(const platform::Value& value) {
  return value.objectAs<TovelAPIBaseModel>();
}

// The class that a dictionary's class-name tag names, or null.
const TovelAPIModelClass* ClassOfTag(const platform::Dictionary& dictionary) {
  auto tag = dictionary.objectForKey(TovelAPIModelClassNameKey).optionalString();
  return tag ? TovelAPIModelClass::named(*tag) : nullptr;
}

// Turns an array on the way in: dictionaries by their own tags, nested arrays
// the same way, everything else unchanged.
platform::Array ArrayIn(const platform::Array& array) {
  platform::Array out;
  out.reserve(array.size());
  for (const auto& element : array) {
    if (const auto* dictionary = element.asDictionary()) {
      if (const TovelAPIModelClass* cls = ClassOfTag(*dictionary)) {
        auto rebuilt = cls->initWithDictionary(dictionary);
        if (!rebuilt) {
          throw std::invalid_argument("could not rebuild an array element of class " + cls->name());
        }
        out.emplace_back(rebuilt);
      } else {
        out.push_back(element);
      }
    } else if (const auto* nested = element.asArray()) {
      out.emplace_back(ArrayIn(*nested));
    } else {
      out.push_back(element);
    }
  }
  return out;
}

}  // namespace

// ---- TovelAPIModelClass ------------------------------------------------------

struct TovelAPIModelClass::MergedMappings {
  std::once_flag propertyOnce;
  std::once_flag classOnce;
  std::shared_ptr<const platform::Dictionary> property;
  std::shared_ptr<const TovelAPIClassMapping> classes;
};

TovelAPIModelClass::TovelAPIModelClass(std::string name, const TovelAPIModelClass* superclass, Factory factory)
    : name_(std::move(name)),
      superclass_(superclass),
      factory_(std::move(factory)),
      merged_(std::make_shared<MergedMappings>()) {}

std::shared_ptr<const platform::Dictionary> TovelAPIModelClass::mergedPropertyMapping() const {
  std::call_once(merged_->propertyOnce, [this] {
    platform::Dictionary merged;
    const TovelAPIModelClass& base = TovelAPIBaseModel::modelClass();
    // From the class towards the base, later entries replacing earlier ones:
    // on a key that several classes map, the class nearest the base wins.
    for (const TovelAPIModelClass* cls = this; cls && cls != &base; cls = cls->superclass()) {
      for (const auto& [key, property] : cls->keyPathPropertyMapping()) merged.setObject(property, key);
    }
    merged_->property = std::make_shared<const platform::Dictionary>(std::move(merged));
  });
  return merged_->property;
}

std::shared_ptr<const TovelAPIClassMapping> TovelAPIModelClass::mergedClassMapping() const {
  std::call_once(merged_->classOnce, [this] {
    TovelAPIClassMapping merged;
    const TovelAPIModelClass& base = TovelAPIBaseModel::modelClass();
    for (const TovelAPIModelClass* cls = this; cls && cls != &base; cls = cls->superclass()) {
      for (const auto& [property, modelClass] : cls->keyPathClassMapping()) merged[property] = modelClass;
    }
    merged_->classes = std::make_shared<const TovelAPIClassMapping>(std::move(merged));
  });
  return merged_->classes;
}

void TovelAPIModelClass::addProperty(Property property) {
  for (auto& existing : properties_) {
    if (existing.name == property.name) {
      existing = std::move(property);
      return;
    }
  }
  properties_.push_back(std::move(property));
}

bool TovelAPIModelClass::isKindOfClass(const TovelAPIModelClass& other) const {
  for (const TovelAPIModelClass* cls = this; cls; cls = cls->superclass_) {
    if (cls == &other) return true;
  }
  return false;
}

platform::Dictionary TovelAPIModelClass::keyPathPropertyMapping() const {
  for (const TovelAPIModelClass* cls = this; cls; cls = cls->superclass_) {
    if (cls->propertyMappingHook_) return cls->propertyMappingHook_();
  }
  return TovelAPIBaseModel::keyPathPropertyMapping();
}

TovelAPIClassMapping TovelAPIModelClass::keyPathClassMapping() const {
  for (const TovelAPIModelClass* cls = this; cls; cls = cls->superclass_) {
    if (cls->classMappingHook_) return cls->classMappingHook_();
  }
  return TovelAPIBaseModel::keyPathClassMapping();
}

const TovelAPIModelClass::Property* TovelAPIModelClass::property(std::string_view name) const {
  for (const TovelAPIModelClass* cls = this; cls; cls = cls->superclass_) {
    for (const auto& property : cls->properties_) {
      if (property.name == name) return &property;
    }
  }
  return nullptr;
}

std::shared_ptr<TovelAPIBaseModel> TovelAPIModelClass::newObject() const {
  return factory_ ? factory_() : nullptr;
}

std::shared_ptr<TovelAPIBaseModel> TovelAPIModelClass::initWithDictionary(
    const platform::Dictionary* dictionary) const {
  auto object = newObject();
  if (!object || !object->updateWithDictionary(dictionary)) return nullptr;
  return object;
}

const TovelAPIModelClass& TovelAPIModelClass::registerClass(const TovelAPIModelClass& entry) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.entries.push_back(std::make_unique<TovelAPIModelClass>(entry));
  const TovelAPIModelClass* stored = registry.entries.back().get();
  registry.byName.emplace(stored->name(), stored);
  return *stored;
}

namespace {
// Each class registers itself as its file loads, in an order the linker
// picks, while the facade is made during that same load and its store starts
// rebuilding rows by class name on another thread. A lookup by name therefore
// first makes sure that every class a stored row can name is registered.
void RegisterKitModelClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    TovelAPIBaseResponseModel::modelClass();
    TovelAPIRequest::modelClass();
    TovelAPIDevice::modelClass();
    TovelAPIEvent::modelClass();
    TovelAPIAPAEvent::modelClass();
    TovelAPIPGREvent::modelClass();
    TovelAPICPUEvent::modelClass();
    TovelAPISESEvent::modelClass();
    TovelAPICustomEvent::modelClass();
  });
}
}  // namespace

const TovelAPIModelClass* TovelAPIModelClass::named(std::string_view name) {
  RegisterKitModelClasses();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.byName.find(std::string(name));
  return found == registry.byName.end() ? nullptr : found->second;
}

// ---- conversions ---------------------------------------------------------------

namespace TovelAPIModelValues {

std::string KindName(const platform::Value& value) {
  using Kind = platform::Value::Kind;
  switch (value.kind()) {
    case Kind::Nothing: return "nothing";
    case Kind::Null: return "the null marker";
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    case Kind::Double: return "a number";
    case Kind::String: return "a text";
    case Kind::Date: return "a date";
    case Kind::Data: return "data";
    case Kind::Array: return "an array";
    case Kind::Dictionary: return "a dictionary";
    case Kind::Set: return "a set";
    case Kind::Object: {
      auto object = value.asObject();
      return "an object of class " + (object && *object ? (*object)->className() : std::string("(null)"));
    }
  }
  return "a value";
}

void Refuse(const std::string& property, const char* wanted, const platform::Value& value) {
  throw std::invalid_argument("the property " + property + " takes " + wanted + ", not " + KindName(value));
}

}  // namespace TovelAPIModelValues

// ---- TovelAPIBaseModel -----------------------------------------------------------

const TovelAPIModelClass& TovelAPIBaseModel::modelClass() {
  static const TovelAPIModelClass& entry = TovelAPIModelClass::registerClass(TovelAPIModelClass(
      "TovelAPIBaseModel", nullptr, [] { return std::make_shared<TovelAPIBaseModel>(); }));
  return entry;
}

namespace {
[[maybe_unused]] const bool baseModelRegisteredAtLoad = (TovelAPIBaseModel::modelClass(), true);
}  // namespace

const TovelAPIModelClass& TovelAPIBaseModel::objectClass() const { return modelClass(); }

std::string TovelAPIBaseModel::className() const { return objectClass().name(); }

std::shared_ptr<TovelAPIBaseModel> TovelAPIBaseModel::initWithDictionary(const platform::Dictionary* dictionary) {
  return modelClass().initWithDictionary(dictionary);
}

platform::Dictionary TovelAPIBaseModel::keyPathPropertyMapping() {
  TovelAPILogError("You must override this method!");
  return {};
}

TovelAPIClassMapping TovelAPIBaseModel::keyPathClassMapping() { return {}; }

const platform::Dictionary& TovelAPIBaseModel::keyPathPropertyDictionary() const {
  if (!keyPathPropertyDictionary_) keyPathPropertyDictionary_ = objectClass().mergedPropertyMapping();
  return *keyPathPropertyDictionary_;
}

void TovelAPIBaseModel::setKeyPathPropertyDictionary(platform::Dictionary dictionary) {
  keyPathPropertyDictionary_ = std::make_shared<const platform::Dictionary>(std::move(dictionary));
}

const TovelAPIClassMapping& TovelAPIBaseModel::keyPathClassDictionary() const {
  if (!keyPathClassDictionary_) keyPathClassDictionary_ = objectClass().mergedClassMapping();
  return *keyPathClassDictionary_;
}

void TovelAPIBaseModel::setKeyPathClassDictionary(TovelAPIClassMapping dictionary) {
  keyPathClassDictionary_ = std::make_shared<const TovelAPIClassMapping>(std::move(dictionary));
}

bool TovelAPIBaseModel::updateWithDictionary(const platform::Dictionary* dictionary) {
  if (!dictionary) return true;
  try {
    const platform::Dictionary& mapping = keyPathPropertyDictionary();
    for (const auto& [key, input] : *dictionary) {
      const platform::Value property = mapping.objectForKey(key);
      if (TovelAPIExtensions::isEmpty(property)) continue;
      const std::string* name = property.asString();
      if (!name) continue;  // a mapping entry that names no property
      platform::Value value = valueForObject(input, *name);
      if (!validateValue(value, *name)) return false;
      setValueForKey(value, *name);
    }
    return true;
  } catch (const std::exception& error) {
    TovelAPILogError("Caught exception: " + std::string(error.what()));
  } catch (...) {
    TovelAPILogError("Caught exception: (null)");
  }
  return false;
}

platform::Dictionary TovelAPIBaseModel::dictionary() const { return dictionaryWithClassInfo(false); }

platform::Dictionary TovelAPIBaseModel::dictionaryByAddingClassInfo() const { return dictionaryWithClassInfo(true); }

platform::Dictionary TovelAPIBaseModel::dictionaryWithClassInfo(bool withClassInfo) const {
  platform::Dictionary out;
  for (const auto& [key, property] : keyPathPropertyDictionary()) {
    const std::string* name = property.asString();
    if (!name) continue;
    const platform::Value value = valueForKey(*name);
    if (auto model = ModelOf(value)) {
      out.setObject(model->dictionaryWithClassInfo(withClassInfo), key);
    } else if (value.isArray() && !platform::IsValidJSONObject(value)) {
      out.setObject(JSONValueForArray(*value.asArray(), withClassInfo), key);
    } else if (!value.isNothing() && !IsNotSetNumber(value)) {
      out.setObject(value, key);
    }
  }
  if (withClassInfo) out.setObject(className(), TovelAPIModelClassNameKey);
  return out;
}

platform::Array TovelAPIBaseModel::JSONValueForArray(const platform::Array& array, bool withClassInfo) const {
  platform::Array out;
  out.reserve(array.size());
  for (const auto& element : array) {
    if (auto model = ModelOf(element)) {
      out.emplace_back(model->dictionaryWithClassInfo(withClassInfo));
    } else if (element.isArray() && !platform::IsValidJSONObject(element)) {
      out.emplace_back(JSONValueForArray(*element.asArray(), withClassInfo));
    } else {
      out.push_back(element);
    }
  }
  return out;
}

platform::Value TovelAPIBaseModel::valueForObject(const platform::Value& value, const std::string& forKey) const {
  if (const auto* dictionary = value.asDictionary()) {
    if (TovelAPIExtensions::isEmpty(forKey)) return value;
    const TovelAPIClassMapping& classes = keyPathClassDictionary();
    auto mapped = classes.find(forKey);
    const TovelAPIModelClass* cls = mapped != classes.end() ? mapped->second : ClassOfTag(*dictionary);
    if (!cls) return value;
    // A rebuild that fails leaves the property without a value.
    return platform::Value(cls->initWithDictionary(dictionary));
  }
  if (const auto* array = value.asArray()) return ArrayIn(*array);
  return value;
}

std::string TovelAPIBaseModel::description() const {
  const platform::Value parameters = dictionary().objectForKey("parameters");
  const platform::Dictionary* entries = parameters.asDictionary();
  if (!entries) return "(null)";
  const platform::Value ts = entries->objectForKey("ts");
  return ts.isNothing() ? "(null)" : ts.description();
}

platform::Value TovelAPIBaseModel::valueForKey(const std::string& key) const {
  const TovelAPIModelClass::Property* property = objectClass().property(key);
  return property && property->reader ? property->reader(*this) : platform::Value();
}

void TovelAPIBaseModel::setValueForKey(const platform::Value& value, const std::string& key) {
  const TovelAPIModelClass::Property* property = objectClass().property(key);
  if (!property || !property->writer) {
    throw std::invalid_argument("[<" + className() + "> setValue:forKey:]: this class is not key value "
                                "coding-compliant for the key " + key + ".");
  }
  property->writer(*this, value);
}

bool TovelAPIBaseModel::validateValue(platform::Value& ioValue, const std::string& forKey) {
  const TovelAPIModelClass::Property* property = objectClass().property(forKey);
  return !property || !property->validator || property->validator(*this, ioValue);
}

// ---- TovelAPIBaseResponseModel ---------------------------------------------------

platform::Dictionary TovelAPIBaseResponseModel::keyPathPropertyMapping() { return {}; }

TOVEL_API_MODEL_CLASS(TovelAPIBaseResponseModel, TovelAPIBaseModel, [](TovelAPIModelClass& entry) {
  entry.setPropertyMappingHook(&TovelAPIBaseResponseModel::keyPathPropertyMapping);
})
