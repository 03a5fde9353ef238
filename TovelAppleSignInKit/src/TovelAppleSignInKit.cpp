// The slot of the shared helper and the library's version values.
#include <TovelAppleSignInKit/TovelAppleSignInKit.h>

namespace {

// Not guarded: the game takes and revokes the helper from one thread.
std::shared_ptr<AppleSignInHelper>& Slot() {
  static std::shared_ptr<AppleSignInHelper> slot;
  return slot;
}

}  // namespace

std::shared_ptr<AppleSignInHelper> TovelAppleSignInKit::instance() {
  auto& slot = Slot();
  if (!slot) slot = std::make_shared<AppleSignInHelper>();
  return slot;
}

void TovelAppleSignInKit::revokeHelper() { Slot().reset(); }

const double TovelAppleSignInKitVersionNumber = 1.0;
const unsigned char TovelAppleSignInKitVersionString[] =
    "@(#)PROGRAM:TovelAppleSignInKit  PROJECT:TovelAppleSignInKit-1\n";
