/*
 * Asks the current device for its carrier name on each call, caching nothing here.
 */
#include <platform/foundation/telephony.h>

#include <platform/foundation/device.h>

namespace platform {

std::optional<CellularProvider> TelephonyNetworkInfo::subscriberCellularProvider() const {
  auto name = Device::current().carrierName();
  // Callers get no provider rather than one lacking a name.
  if (!name) return std::nullopt;
  return CellularProvider{name};
}

}  // namespace platform
