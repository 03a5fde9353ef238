#include <TovelAnalyticsKit/TovelAPIKeyValueStore.h>

#include <platform/foundation/user_defaults.h>

TovelAPIKeyValueStore::~TovelAPIKeyValueStore() = default;

namespace {
platform::UserDefaults& Defaults() { return platform::UserDefaults::standard(); }
}  // namespace

// Every write is flushed before it returns: the session values and identifiers
// written here must survive a process that is killed at any moment.

platform::Value TovelAPIUserDefaults::objectForKey(const std::string& key) { return Defaults().objectForKey(key); }

void TovelAPIUserDefaults::setObject(const platform::Value& value, const std::string& forKey) {
  if (value.isNothing()) {
    removeObjectForKey(forKey);
  } else {
    Defaults().setObject(value, forKey);
  }
  Defaults().synchronize();
}

void TovelAPIUserDefaults::removeObjectForKey(const std::string& key) {
  Defaults().removeObjectForKey(key);
  Defaults().synchronize();
}

std::optional<bool> TovelAPIUserDefaults::boolForKey(const std::string& key) { return Defaults().boolForKey(key); }

bool TovelAPIUserDefaults::setBool(bool value, const std::string& forKey) {
  Defaults().setBool(value, forKey);
  Defaults().synchronize();
  return true;
}

std::optional<double> TovelAPIUserDefaults::doubleForKey(const std::string& key) {
  return Defaults().doubleForKey(key);
}

bool TovelAPIUserDefaults::setDouble(double value, const std::string& forKey) {
  Defaults().setDouble(value, forKey);
  Defaults().synchronize();
  return true;
}
