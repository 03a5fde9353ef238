// The framework's presence: its classes join the object runtime when the
// library loads, on a device that has the framework, and only then. The
// activation watch that notices revocations is installed at the same moment.
#include <platform/authservices/authorization.h>

#include <platform/foundation/application.h>
#include <platform/foundation/device.h>
#include <platform/foundation/notification.h>

#include "internal.h"

namespace platform {
namespace {

constexpr const char* kClassNames[] = {
    "ASAuthorization",
    "ASAuthorizationAppleIDProvider",
    "ASAuthorizationAppleIDRequest",
    "ASAuthorizationAppleIDCredential",
    "ASAuthorizationController",
};

const bool registeredAtLoad = [] {
  if (!Device::current().authenticationServicesAvailable()) return false;
  for (const char* name : kClassNames) registerClass(name, RuntimeObject::runtimeClass());
  NotificationCenter::defaultCenter().addObserverForName(
      UIApplicationDidBecomeActiveNotification, nullptr, nullptr,
      [](const Notification&) { authservices_internal::CheckForRevocation(); });
  return true;
}();

}  // namespace

bool AuthenticationServicesAvailable() { return objc_getClass("ASAuthorizationController") != nullptr; }

std::shared_ptr<Error> MakeAuthorizationError(std::int64_t code) {
  return std::make_shared<Error>(ASAuthorizationErrorDomain, code);
}

ASAuthorization::ASAuthorization(std::shared_ptr<ASAuthorizationCredential> credential)
    : RuntimeObject(objc_getClass("ASAuthorization")), credential_(std::move(credential)) {}

}  // namespace platform
