// The device record, the keychain device identifier, and the host's device
// information helper.
//
// TovelAPIDevice is what a device report tells the analytics service about the
// device, the app and the kit. A record fills itself from the platform when it
// is made; the facade adds the host's custom data as `data`.
//
// The device is named by the keychain device identifier: the vendor
// identifier of the first of the maker's apps that looked it up on the device,
// kept under the account "idfv" in two keychain items: one of this app alone
// (service: the bundle identifier) and one that the maker's apps share
// (service "Q3HXM5WN9B", access group "Q3HXM5WN9B.SHARED"). So the maker's apps
// on one device report one identifier, and an app keeps it while either item
// exists. Lookups read the keychain at every call; nothing is cached.
//
//   auto device = TovelAPIDevice::device();
//   std::optional<std::string> id = TovelAPIDevice::deviceIdentifierInKeyChain();
//
// Records, lookups and the helper run on their caller's thread (the facade's:
// the main thread) and finish their keychain and user-defaults calls before
// they return. A record is used by one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <platform/security/keychain_wrapper.h>

#include <TovelAnalyticsKit/TovelAPIBaseModel.h>
#include <TovelAnalyticsKit/TovelAPIExport.h>

// The standard user defaults' key of the push token ("TovelDeviceInformationDeviceToken").
TOVEL_API_EXPORT extern const char TovelAPIDeviceInformationDeviceTokenKey[];

class TOVEL_API_EXPORT TovelAPIDevice : public TovelAPIBaseModel {
  TOVEL_API_MODEL(TovelAPIDevice)

 public:
  // init: fills the record from the main bundle, the current device, the
  // keychain (which the identifier lookup may write), the stored push token
  // and the advertising identifier.
  TovelAPIDevice();

  // A new record made with init.
  static std::shared_ptr<TovelAPIDevice> device();
  // Each of the ten properties under its own name.
  static platform::Dictionary keyPathPropertyMapping();

  // The keychain device identifier, the app's item first: the app item's text;
  // else the shared item's (copied into the app item); else the vendor
  // identifier, written into both items. Nothing while the platform has no
  // vendor identifier and neither item holds a text.
  static std::optional<std::string> deviceIdentifierInKeyChain();
  // The same lookup, the shared item first.
  static std::optional<std::string> sharedDeviceIdentifierInKeyChain();
  // The accessors of the app item's service and of the shared item's service
  // and access group: not synchronizable, accessible always, this device only.
  static platform::KeychainWrapper uniqueKeyChain();
  static platform::KeychainWrapper sharedKeyChain();
  // The platform's vendor identifier of this app, 36 characters, upper case;
  // nothing while the platform has none.
  static std::optional<std::string> identifierForVendor();

  // The app's build version (CFBundleVersion).
  const std::optional<std::string>& majorVersionNumber() const { return majorVersionNumber_; }
  void setMajorVersionNumber(std::optional<std::string> value) { majorVersionNumber_ = std::move(value); }
  // The kit's version, "1.2.5".
  const std::optional<std::string>& SDKVersion() const { return SDKVersion_; }
  void setSDKVersion(std::optional<std::string> value) { SDKVersion_ = std::move(value); }
  // "ios_" and the system version.
  const std::optional<std::string>& OSVersion() const { return OSVersion_; }
  void setOSVersion(std::optional<std::string> value) { OSVersion_ = std::move(value); }
  // "Apple".
  const std::optional<std::string>& manufacturer() const { return manufacturer_; }
  void setManufacturer(std::optional<std::string> value) { manufacturer_ = std::move(value); }
  // The machine's hardware name (uname), taken at the first read unless a
  // value was set before.
  std::optional<std::string> deviceModel() const;
  void setDeviceModel(std::optional<std::string> value) { deviceModel_ = std::move(value); }
  // The cellular provider's name, "" when there is none.
  const std::optional<std::string>& carrierName() const { return carrierName_; }
  void setCarrierName(std::optional<std::string> value) { carrierName_ = std::move(value); }
  // The keychain device identifier at creation.
  const std::optional<std::string>& deviceIdentifier() const { return deviceIdentifier_; }
  void setDeviceIdentifier(std::optional<std::string> value) { deviceIdentifier_ = std::move(value); }
  // The advertising identifier in lower case; "" when the advertising
  // framework gives none; unset when the framework is absent.
  const std::optional<std::string>& adversitingIdentifier() const { return adversitingIdentifier_; }
  void setAdversitingIdentifier(std::optional<std::string> value) { adversitingIdentifier_ = std::move(value); }
  // The stored push token, "" when there is none.
  const std::optional<std::string>& deviceToken() const { return deviceToken_; }
  void setDeviceToken(std::optional<std::string> value) { deviceToken_ = std::move(value); }
  // The host's custom data.
  const std::optional<std::string>& data() const { return data_; }
  void setData(std::optional<std::string> value) { data_ = std::move(value); }

 private:
  std::optional<std::string> majorVersionNumber_;
  std::optional<std::string> SDKVersion_;
  std::optional<std::string> OSVersion_;
  std::optional<std::string> manufacturer_;
  mutable std::optional<std::string> deviceModel_;
  std::optional<std::string> carrierName_;
  std::optional<std::string> deviceIdentifier_;
  std::optional<std::string> adversitingIdentifier_;
  std::optional<std::string> deviceToken_;
  std::optional<std::string> data_;
};

// The host's view of the device's identifiers. No state: any number of helpers
// answer alike. Used on the host's thread.
class TOVEL_API_EXPORT DeviceInformationHelper : public platform::Object {
 public:
  // The advertising identifier, 36 characters, upper case; nothing when the
  // advertising framework is absent or gives none.
  std::optional<std::string> advertisingIdentifier() const;
  // TovelAPIDevice::identifierForVendor().
  std::optional<std::string> identifierForVendor() const;
  // TovelAPIDevice::deviceIdentifierInKeyChain().
  std::optional<std::string> getUniqueDeviceIdentifier() const;
  // TovelAPIDevice::sharedDeviceIdentifierInKeyChain().
  std::optional<std::string> getSharedDeviceIdentifier() const;

  std::string className() const override { return "DeviceInformationHelper"; }
};
