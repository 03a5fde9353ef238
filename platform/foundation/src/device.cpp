#include <platform/foundation/device.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

#include <platform/foundation/bundle.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/log.h>
#include <platform/foundation/plist.h>

#include "filesystem_internal.h"

namespace platform {
namespace {

// "de_DE.UTF-8" -> "de-DE"; "C", "POSIX" and anything unusable -> "en-US".
std::string LanguageFromLocale(std::string locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "en-US";
  for (char& c : locale) {
    if (c == '_') c = '-';
    else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return "en-US";
  }
  return locale;
}

std::string EnvironmentLanguage() {
  // The POSIX order: the first of these that is set decides the messages'
  // language.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value && *value) return LanguageFromLocale(value);
  }
  return "en-US";
}

// The defaults of the facts that have one (see device.h).
Value DefaultFact(const std::string& key) {
  if (key == "SystemVersion") return "17.0";
  if (key == "ModelName") return "iPhone";
  if (key == "ScreenScale") return 2.0;
  if (key == "PreferredLanguages") return Array{EnvironmentLanguage()};
  if (key == "AdvertisingFrameworkPresent" || key == "DeviceLocked") return false;
  if (key == "VendorIdentifierAvailable" || key == "NetworkReachable" || key == "PaymentsAllowed" ||
      key == "AuthenticationServicesAvailable") {
    return true;
  }
  return Value();
}

// Who the device takes for the app's vendor: its developer team, else the
// bundle identifier without its last component.
std::string VendorOfMainBundle() {
  const Bundle& bundle = Bundle::main();
  if (auto team = bundle.objectForInfoDictionaryKey("TeamIdentifier").optionalString(); team && !team->empty()) {
    return *team;
  }
  std::string identifier = bundle.bundleIdentifier().value_or("");
  if (auto dot = identifier.rfind('.'); dot != std::string::npos && dot > 0) identifier.resize(dot);
  return identifier;
}

// The vendor's identifier from vendor-identifiers.plist, made and written
// there when the vendor has none yet. Nothing when the file is damaged (it is
// kept for whoever can mend it) or cannot be written.
std::optional<UUID> LoadOrMakeVendorIdentifier(const std::string& vendor) {
  const std::string folder = DeviceHomePath();
  CreateDirectories(folder);
  const std::string path = AppendPathComponent(folder, "vendor-identifiers.plist");
  FileLock lock(path + ".lock");

  Dictionary vendors;
  std::string contents, error;
  switch (internal::ReadWholeFile(path, 1 << 20, contents, &error)) {
    case internal::ReadStatus::Missing:
      break;
    case internal::ReadStatus::Failed:
      Log("Device: cannot read " + path + " (" + error + ")");
      return std::nullopt;
    case internal::ReadStatus::Ok: {
      auto value = PropertyListFromData(contents, &error);
      if (!value || !value->isDictionary()) {
        Log("Device: " + path + " is damaged (" + (value ? std::string("its root is not a dictionary") : error) +
            "); no vendor identifier");
        return std::nullopt;
      }
      vendors = *value->asDictionary();
      if (auto text = vendors.objectForKey(vendor).optionalString()) {
        if (auto uuid = UUID::fromString(*text)) return uuid;
        Log("Device: " + path + " holds no valid identifier for vendor " + vendor + "; making a new one");
      }
      break;
    }
  }
  UUID made = UUID::random();
  vendors.setObject(made.UUIDString(), vendor);
  if (!WritePropertyListFile(path, Value(vendors), PropertyListFormat::XML, &error, kPrivateFileMode)) {
    Log("Device: cannot write " + path + " (" + error + ")");
    return std::nullopt;
  }
  return made;
}

}  // namespace

struct Device::State {
  std::mutex mutex;
  bool loaded = false;
  Dictionary facts;
  std::optional<UUID> vendorIdentifier;  // once known, for the process's life

  void loadLocked() {
    if (loaded) return;
    loaded = true;
    const std::string path = AppendPathComponent(DeviceHomePath(), "device.plist");
    if (!FileExists(path)) return;
    std::string error;
    auto value = PropertyListFromFile(path, &error);
    if (value && value->isDictionary()) {
      facts = *value->asDictionary();
      return;
    }
    // The device's own file: left where it is, and read as absent.
    Log("Device: ignoring " + path + " (" + (value ? std::string("its root is not a dictionary") : error) + ")");
  }

  Value get(const std::string& key) {
    std::lock_guard lock(mutex);
    loadLocked();
    return facts.objectForKey(key);
  }
};

Device::Device() : state_(new State) {}

Device& Device::current() {
  // Never destroyed: code that runs while the process ends may still ask.
  static Device* const device = new Device();
  return *device;
}

namespace {

std::string TextFact(const Value& value, const char* fallback) {
  auto text = value.optionalString();
  return text ? *text : fallback;
}

bool BoolFact(const Value& value, bool fallback) { return value.isNumber() ? value.boolValue() : fallback; }

}  // namespace

std::string Device::systemVersion() const { return TextFact(state_->get("SystemVersion"), "17.0"); }

std::string Device::model() const { return TextFact(state_->get("ModelName"), "iPhone"); }

double Device::screenScale() const {
  Value value = state_->get("ScreenScale");
  return value.isNumber() && !value.isBool() ? value.doubleValue() : 2.0;
}

std::vector<std::string> Device::preferredLanguages() const {
  std::vector<std::string> languages;
  const Value value = state_->get("PreferredLanguages");
  if (const Array* array = value.asArray()) {
    for (const auto& element : *array) {
      if (auto text = element.optionalString(); text && !text->empty()) languages.push_back(*text);
    }
  }
  // A device always has at least one language.
  if (languages.empty()) languages.push_back(EnvironmentLanguage());
  return languages;
}

std::optional<std::string> Device::carrierName() const { return state_->get("CarrierName").optionalString(); }

bool Device::advertisingFrameworkPresent() const {
  return BoolFact(state_->get("AdvertisingFrameworkPresent"), false);
}

std::optional<std::string> Device::advertisingIdentifier() const {
  return state_->get("AdvertisingIdentifier").optionalString();
}

bool Device::vendorIdentifierAvailable() const { return BoolFact(state_->get("VendorIdentifierAvailable"), true); }

std::optional<UUID> Device::identifierForVendor() const {
  if (!vendorIdentifierAvailable()) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  if (!state_->vendorIdentifier) state_->vendorIdentifier = LoadOrMakeVendorIdentifier(VendorOfMainBundle());
  return state_->vendorIdentifier;
}

bool Device::networkReachable() const { return BoolFact(state_->get("NetworkReachable"), true); }

bool Device::paymentsAllowed() const { return BoolFact(state_->get("PaymentsAllowed"), true); }

bool Device::authenticationServicesAvailable() const {
  return BoolFact(state_->get("AuthenticationServicesAvailable"), true);
}

void Device::setFact(const std::string& key, const Value& value) {
  std::lock_guard lock(state_->mutex);
  // Loaded first, so that a later first read of device.plist cannot undo
  // the change.
  state_->loadLocked();
  state_->facts.setObject(value, key);  // nothing removes it: the default again
}

Value Device::fact(const std::string& key) const {
  Value value = state_->get(key);
  return value.isNothing() ? DefaultFact(key) : value;
}

}  // namespace platform
