// The current device (UIDevice, UIScreen, the device's settings).
//
// Its facts come from device.plist in the device folder (filesystem.h), read
// at first use; a missing file or key gives the default:
//
//   key                          fact                                     default
//   SystemVersion                system version text                      "17.0"
//   ModelName                    model name                               "iPhone"
//   ScreenScale                  main screen's scale                      2.0
//   PreferredLanguages           the user's languages, in order           from the environment's locale ("en-US")
//   CarrierName                  current cellular provider's name         none
//   AdvertisingFrameworkPresent  the advertising framework is present     false
//   AdvertisingIdentifier        its identifier (UUID text), when present none
//   VendorIdentifierAvailable    a vendor identifier can be had           true
//   NetworkReachable             the network is reachable                 true
//   PaymentsAllowed              the user may make payments               true
//   AuthenticationServicesAvailable  the authentication framework exists  true
//   DeviceLocked                 the device is locked (see the keychain)  false
//
// The vendor identifier (identifierForVendor) is one random UUID per device
// and vendor: the apps of one developer team (the bundle's TeamIdentifier; a
// bundle without one is its own vendor, named by its identifier without the
// last component) share it. It is kept in vendor-identifiers.plist in the
// device folder, made on first use under a file lock so that two apps
// starting at once agree on it, with mode 0600. While VendorIdentifierAvailable is false the
// device has none to give; a damaged vendor file gives none either and is
// kept as it is.
//
// Tests and the demo may change a fact in-process with the setters. A damaged
// device.plist never crashes the host: it counts as absent.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/uuid.h>
#include <platform/foundation/value.h>

namespace platform {

class Device {
 public:
  static Device& current();

  std::string systemVersion() const;
  std::string model() const;
  double screenScale() const;
  std::vector<std::string> preferredLanguages() const;
  std::optional<std::string> carrierName() const;
  bool advertisingFrameworkPresent() const;
  std::optional<std::string> advertisingIdentifier() const;
  bool vendorIdentifierAvailable() const;
  // The vendor identifier of the main bundle's app, or nothing while the
  // device has none.
  std::optional<UUID> identifierForVendor() const;
  bool networkReachable() const;
  bool paymentsAllowed() const;
  bool authenticationServicesAvailable() const;

  // In-process changes of a fact: the key as in device.plist, the value as
  // there; nothing restores the default.
  void setFact(const std::string& key, const Value& value);
  // The fact as set or read from device.plist, else its default from the
  // table above (nothing for a fact without one, and for unknown keys).
  Value fact(const std::string& key) const;

 private:
  Device();
  struct State;
  State* state_;
};

}  // namespace platform
