// The advertising identifier (AdSupport's identifier manager).
//
// The advertising framework is linked weakly: on a device without it the
// manager's class does not exist, which AdvertisingIdentifierManager::
// classExists() tells (the device fact AdvertisingFrameworkPresent). Where it
// exists, the shared manager answers the device's advertising identifier (the
// fact AdvertisingIdentifier, a UUID text), or nothing when the device gives
// none.
//
//   if (platform::AdvertisingIdentifierManager::classExists()) {
//     auto manager = platform::AdvertisingIdentifierManager::sharedManager();
//     std::optional<platform::UUID> id = manager ? manager->advertisingIdentifier() : std::nullopt;
//   }
//
// Thread-safe.
#pragma once

#include <memory>
#include <optional>

#include <platform/foundation/uuid.h>

namespace platform {

class AdvertisingIdentifierManager {
 public:
  // Whether the framework, and so the class, is present on this device.
  static bool classExists();
  // The shared manager; nullptr where the class does not exist.
  static std::shared_ptr<AdvertisingIdentifierManager> sharedManager();

  // The advertising identifier, or nothing when the device gives none (a
  // missing or malformed AdvertisingIdentifier fact).
  std::optional<UUID> advertisingIdentifier() const;
};

}  // namespace platform
