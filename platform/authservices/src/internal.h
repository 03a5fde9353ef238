// What the files of the authentication services share. Not installed:
// nothing outside src/ includes this.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <platform/authservices/apple_id.h>
#include <platform/authservices/authorization_controller.h>
#include <platform/authservices/authorization_test_session.h>

// Private to this library: kept out of what it exports.
#pragma GCC visibility push(hidden)
namespace platform::authservices_internal {

// The app as the Apple ID account knows it: its bundle identifier, and its
// developer team (the bundle's TeamIdentifier; an app without one is a team
// of its own, named by its bundle identifier).
std::string AppBundleIdentifier();
std::string AppTeam();

// The outcome of a "sign-in" answer to a sheet for the request: a credential,
// or the error that ends the authorization.
struct SignInOutcome {
  std::shared_ptr<ASAuthorizationAppleIDCredential> credential;
  std::shared_ptr<Error> error;
};
SignInOutcome SignIn(const ASAuthorizationAppleIDRequest& request, const SheetAnswer& answer);

// The app's credential state when the framework last looked (a sign-in, a
// revocation, the app becoming active); see authorization_test_session.h.
void NoteCredentialState(ASAuthorizationAppleIDProviderCredentialState state);
// Called when the app becomes active: posts the revocation notification when
// the app's credential was authorized at the last look and is revoked now.
void CheckForRevocation();
void PostCredentialRevoked();

// Counts an answered credential-state question.
void CountAnsweredCredentialState();

}  // namespace platform::authservices_internal
#pragma GCC visibility pop

namespace platform {

// The sheets of the test session, as the controller uses them.
struct AuthorizationSheets {
  // A controller asks for a sheet (performRequests).
  static void requested();
  // Its sheet is open: it takes an answer, or waits for one.
  static void open(const std::shared_ptr<ASAuthorizationController>& controller);
  // The answer's outcome for the controller's sheet (main thread).
  static void answer(const std::shared_ptr<ASAuthorizationController>& controller, const SheetAnswer& answer);
  // Its completion has been delivered (or dropped).
  static void finished();
  static void shownOver(const std::shared_ptr<UIWindow>& anchor);

  static void present(const std::shared_ptr<ASAuthorizationController>& controller) { controller->present(); }
  static void complete(const std::shared_ptr<ASAuthorizationController>& controller,
                       std::shared_ptr<ASAuthorization> authorization, std::shared_ptr<Error> error) {
    controller->complete(std::move(authorization), std::move(error));
  }
};

}  // namespace platform
