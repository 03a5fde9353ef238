// The kit's persistent key-value store: an interface, and its one
// implementation over the standard user defaults.
//
// Keys are texts; values are property-list values. Every write of
// TovelAPIUserDefaults is flushed to disk before it returns, so what the kit
// stores survives a process that is killed right after.
// Used on the main thread, like the facade.
#pragma once

#include <optional>
#include <string>

#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>

class TOVEL_API_EXPORT TovelAPIKeyValueStore {
 public:
  virtual ~TovelAPIKeyValueStore();

  virtual platform::Value objectForKey(const std::string& key) = 0;
  // Storing nothing removes the key.
  virtual void setObject(const platform::Value& value, const std::string& forKey) = 0;
  virtual void removeObjectForKey(const std::string& key) = 0;

  // Optional members: a reader answers nothing and a writer false when the
  // store does not implement them.
  virtual std::optional<bool> boolForKey(const std::string& /*key*/) { return std::nullopt; }
  virtual bool setBool(bool /*value*/, const std::string& /*forKey*/) { return false; }
  virtual std::optional<double> doubleForKey(const std::string& /*key*/) { return std::nullopt; }
  virtual bool setDouble(double /*value*/, const std::string& /*forKey*/) { return false; }
};

// Acts on the standard user defaults at each call and holds nothing itself,
// so any number of these share one store.
class TOVEL_API_EXPORT TovelAPIUserDefaults : public platform::Object, public TovelAPIKeyValueStore {
 public:
  platform::Value objectForKey(const std::string& key) override;
  void setObject(const platform::Value& value, const std::string& forKey) override;
  void removeObjectForKey(const std::string& key) override;
  std::optional<bool> boolForKey(const std::string& key) override;      // false when absent
  bool setBool(bool value, const std::string& forKey) override;
  std::optional<double> doubleForKey(const std::string& key) override;  // 0 when absent
  bool setDouble(double value, const std::string& forKey) override;

  std::string className() const override { return "TovelAPIUserDefaults"; }
};
