// The cellular provider (CoreTelephony's network information).
//
// The device's carrier is the device fact CarrierName; a device without it has
// no cellular provider.
//
//   platform::TelephonyNetworkInfo info;
//   auto provider = info.subscriberCellularProvider();
//   std::string name = provider && provider->carrierName ? *provider->carrierName : "";
//
// Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct CellularProvider {
  std::optional<std::string> carrierName;
};

class TelephonyNetworkInfo {
 public:
  // The subscriber's cellular provider, or nothing when there is none.
  std::optional<CellularProvider> subscriberCellularProvider() const;
};

}  // namespace platform
