#include <TovelAnalyticsKit/TovelAPIDevice.h>

#include <sys/utsname.h>

#include <platform/foundation/advertising.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/device.h>
#include <platform/foundation/telephony.h>
#include <platform/foundation/user_defaults.h>

#include <TovelAnalyticsKit/TovelAPIExtensions.h>

#include "TovelAPIInternal.h"

const char TovelAPIDeviceInformationDeviceTokenKey[] = "TovelDeviceInformationDeviceToken";

namespace {

constexpr char kDeviceIdentifierAccount[] = "idfv";
// The maker's developer team and the access group that its apps share. The
// maker's other apps find the shared item by exactly these values.
constexpr char kSharedService[] = "Q3HXM5WN9B";
constexpr char kSharedAccessGroup[] = "Q3HXM5WN9B.SHARED";

bool HasText(const std::optional<std::string>& text) { return text && !text->empty(); }

platform::KeychainWrapper MakeAccessor(std::string service, std::optional<std::string> accessGroup) {
  platform::KeychainWrapper accessor(std::move(service), std::move(accessGroup));
  accessor.setSynchronizable(false);
  accessor.setAccessibility(platform::kSecAttrAccessibleAlwaysThisDeviceOnly);
  return accessor;
}

// Both lookups: the first accessor's text; else the second's, copied into the
// first; else the vendor identifier, written into the app item and then the
// shared one. Failed writes are ignored: the lookup answers what it found.
std::optional<std::string> LookUp(platform::KeychainWrapper& first, platform::KeychainWrapper& second,
                                  platform::KeychainWrapper& appItem, platform::KeychainWrapper& sharedItem) {
  std::optional<std::string> found = first.stringForKey(kDeviceIdentifierAccount);
  if (HasText(found)) return found;
  found = second.stringForKey(kDeviceIdentifierAccount);
  if (HasText(found)) {
    first.setString(found, kDeviceIdentifierAccount);
    return found;
  }
  std::optional<std::string> vendor = TovelAPIDevice::identifierForVendor();
  // Without a vendor identifier this writes nothing, which deletes both items.
  appItem.setString(vendor, kDeviceIdentifierAccount);
  sharedItem.setString(vendor, kDeviceIdentifierAccount);
  return vendor;
}

// The shared manager's advertising identifier; nothing when the framework is
// absent, the manager is missing or it gives none.
std::optional<platform::UUID> AdvertisingIdentifier() {
  auto manager = platform::AdvertisingIdentifierManager::sharedManager();
  return manager ? manager->advertisingIdentifier() : std::nullopt;
}

}  // namespace

TOVEL_API_MODEL_CLASS(TovelAPIDevice, TovelAPIBaseModel, [](TovelAPIModelClass& entry) {
  using D = TovelAPIDevice;
  entry.setPropertyMappingHook(&D::keyPathPropertyMapping);
  entry.addProperty(TovelAPIModelProperty<D>("majorVersionNumber", &D::majorVersionNumber, &D::setMajorVersionNumber));
  entry.addProperty(TovelAPIModelProperty<D>("SDKVersion", &D::SDKVersion, &D::setSDKVersion));
  entry.addProperty(TovelAPIModelProperty<D>("OSVersion", &D::OSVersion, &D::setOSVersion));
  entry.addProperty(TovelAPIModelProperty<D>("manufacturer", &D::manufacturer, &D::setManufacturer));
  entry.addProperty(TovelAPIModelProperty<D>("deviceModel", &D::deviceModel, &D::setDeviceModel));
  entry.addProperty(TovelAPIModelProperty<D>("carrierName", &D::carrierName, &D::setCarrierName));
  entry.addProperty(TovelAPIModelProperty<D>("deviceIdentifier", &D::deviceIdentifier, &D::setDeviceIdentifier));
  entry.addProperty(
      TovelAPIModelProperty<D>("adversitingIdentifier", &D::adversitingIdentifier, &D::setAdversitingIdentifier));
  entry.addProperty(TovelAPIModelProperty<D>("deviceToken", &D::deviceToken, &D::setDeviceToken));
  entry.addProperty(TovelAPIModelProperty<D>("data", &D::data, &D::setData));
})

TovelAPIDevice::TovelAPIDevice() {
  majorVersionNumber_ = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").optionalString();
  SDKVersion_ = kTovelAPILibraryVersion;
  OSVersion_ = StringWithFormat("ios_%@", {platform::Device::current().systemVersion()});
  manufacturer_ = "Apple";
  auto provider = platform::TelephonyNetworkInfo().subscriberCellularProvider();
  carrierName_ = provider && provider->carrierName ? *provider->carrierName : "";
  deviceIdentifier_ = deviceIdentifierInKeyChain();
  deviceToken_ = platform::UserDefaults::standard().stringForKey(TovelAPIDeviceInformationDeviceTokenKey).value_or("");
  // The advertising framework is linked weakly: without it the field stays
  // unset; with it, a missing identifier is the empty text.
  if (platform::AdvertisingIdentifierManager::classExists()) {
    auto identifier = AdvertisingIdentifier();
    adversitingIdentifier_ = identifier ? TovelAPIExtensions::lowercaseUUIDString(*identifier) : "";
  }
}

std::shared_ptr<TovelAPIDevice> TovelAPIDevice::device() { return std::make_shared<TovelAPIDevice>(); }

platform::Dictionary TovelAPIDevice::keyPathPropertyMapping() {
  platform::Dictionary mapping;
  for (const char* name : {"majorVersionNumber", "SDKVersion", "OSVersion", "manufacturer", "deviceModel",
                           "carrierName", "deviceIdentifier", "adversitingIdentifier", "deviceToken", "data"}) {
    mapping.setObject(name, name);
  }
  return mapping;
}

std::optional<std::string> TovelAPIDevice::deviceModel() const {
  if (!deviceModel_) {
    struct utsname name {};
    deviceModel_ = ::uname(&name) == 0 ? std::string(name.machine) : std::string();
  }
  return deviceModel_;
}

std::optional<std::string> TovelAPIDevice::deviceIdentifierInKeyChain() {
  platform::KeychainWrapper appItem = uniqueKeyChain();
  platform::KeychainWrapper sharedItem = sharedKeyChain();
  return LookUp(appItem, sharedItem, appItem, sharedItem);
}

std::optional<std::string> TovelAPIDevice::sharedDeviceIdentifierInKeyChain() {
  platform::KeychainWrapper appItem = uniqueKeyChain();
  platform::KeychainWrapper sharedItem = sharedKeyChain();
  return LookUp(sharedItem, appItem, appItem, sharedItem);
}

platform::KeychainWrapper TovelAPIDevice::uniqueKeyChain() {
  return MakeAccessor(platform::Bundle::main().bundleIdentifier().value_or(""), std::nullopt);
}

platform::KeychainWrapper TovelAPIDevice::sharedKeyChain() { return MakeAccessor(kSharedService, kSharedAccessGroup); }

std::optional<std::string> TovelAPIDevice::identifierForVendor() {
  auto vendor = platform::Device::current().identifierForVendor();
  return vendor ? std::optional<std::string>(vendor->UUIDString()) : std::nullopt;
}

std::optional<std::string> DeviceInformationHelper::advertisingIdentifier() const {
  auto identifier = AdvertisingIdentifier();
  return identifier ? std::optional<std::string>(identifier->UUIDString()) : std::nullopt;
}

std::optional<std::string> DeviceInformationHelper::identifierForVendor() const {
  return TovelAPIDevice::identifierForVendor();
}

std::optional<std::string> DeviceInformationHelper::getUniqueDeviceIdentifier() const {
  return TovelAPIDevice::deviceIdentifierInKeyChain();
}

std::optional<std::string> DeviceInformationHelper::getSharedDeviceIdentifier() const {
  return TovelAPIDevice::sharedDeviceIdentifierInKeyChain();
}
