// The device's authentication services (AuthenticationServices): the parts
// that every kind of authorization shares. The Apple ID kind is in
// apple_id.h, the controller that runs an authorization in
// authorization_controller.h.
//
// The framework is linked weakly, as a game links it: the device fact
// AuthenticationServicesAvailable (device.h, default true) says whether it
// exists. Where it does not, its classes are absent from the object runtime's
// lookup by name (platform::objc_getClass("ASAuthorizationController") is
// nullptr), its factories answer nullptr, and nothing of it ever runs. A
// caller checks before it uses the framework:
//
//   if (platform::objc_getClass("ASAuthorizationAppleIDProvider") == nullptr) return;
//
// Errors of an authorization are platform::Error values in the domain
// ASAuthorizationErrorDomain with the codes below and no user information.
//
// Threads: the records here are immutable once made and may be shared between
// threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <platform/foundation/error.h>
#include <platform/runtime/runtime.h>

namespace platform {

inline constexpr const char ASAuthorizationErrorDomain[] = "com.apple.AuthenticationServices.AuthorizationError";

enum ASAuthorizationError : std::int64_t {
  ASAuthorizationErrorUnknown = 1000,
  ASAuthorizationErrorCanceled = 1001,
  ASAuthorizationErrorInvalidResponse = 1002,
  ASAuthorizationErrorNotHandled = 1003,
  ASAuthorizationErrorFailed = 1004,
  ASAuthorizationErrorNotInteractive = 1005,
};

// An error of the domain with the code.
std::shared_ptr<Error> MakeAuthorizationError(std::int64_t code);

// What an authorization asks to be handed over, besides the user identifier.
using ASAuthorizationScope = std::string;
inline constexpr const char ASAuthorizationScopeFullName[] = "full_name";
inline constexpr const char ASAuthorizationScopeEmail[] = "email";

// Whether the framework exists on this device (the lookup by name finds its
// classes). Read when the library loads, as the device links it then.
bool AuthenticationServicesAvailable();

// A request of some kind of authorization.
class ASAuthorizationRequest : public RuntimeObject {
 public:
  explicit ASAuthorizationRequest(Class cls) : RuntimeObject(cls) {}
};

// What an authorization hands over; its kind says what it holds.
class ASAuthorizationCredential : public RuntimeObject {
 public:
  explicit ASAuthorizationCredential(Class cls) : RuntimeObject(cls) {}
};

// The outcome of a successful authorization.
class ASAuthorization : public RuntimeObject {
 public:
  explicit ASAuthorization(std::shared_ptr<ASAuthorizationCredential> credential);
  const std::shared_ptr<ASAuthorizationCredential>& credential() const { return credential_; }

 private:
  std::shared_ptr<ASAuthorizationCredential> credential_;
};

}  // namespace platform
