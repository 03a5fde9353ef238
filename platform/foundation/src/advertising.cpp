#include <platform/foundation/advertising.h>

#include <platform/foundation/device.h>

namespace platform {

bool AdvertisingIdentifierManager::classExists() { return Device::current().advertisingFrameworkPresent(); }

std::shared_ptr<AdvertisingIdentifierManager> AdvertisingIdentifierManager::sharedManager() {
  if (!classExists()) return nullptr;
  static const auto manager = std::make_shared<AdvertisingIdentifierManager>();
  return manager;
}

std::optional<UUID> AdvertisingIdentifierManager::advertisingIdentifier() const {
  auto text = Device::current().advertisingIdentifier();
  return text ? UUID::fromString(*text) : std::nullopt;
}

}  // namespace platform
