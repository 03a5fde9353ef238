#include <TovelBillingKit/TovelBillingKit.h>

const double TovelBillingKitVersionNumber = 1.0;
const unsigned char TovelBillingKitVersionString[] =
    "@(#)PROGRAM:TovelBillingKit  PROJECT:TovelBillingKit-1\n";

namespace {

// The one slot of the shared helper; not guarded (see the header).
std::shared_ptr<TovelBillingKitIAPHelper>& Slot() {
  static std::shared_ptr<TovelBillingKitIAPHelper> slot;
  return slot;
}

}  // namespace

std::shared_ptr<TovelBillingKitIAPHelper> TovelBillingKit::defaultIAPHelper() {
  auto& slot = Slot();
  if (!slot) slot = TovelBillingKitIAPHelper::init();
  return slot;
}

void TovelBillingKit::revokeDefaultIAPHelper() { Slot().reset(); }
