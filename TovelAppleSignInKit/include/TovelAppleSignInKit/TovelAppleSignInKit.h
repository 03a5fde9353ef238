// TovelAppleSignInKit: Sign in with Apple for the game's app. A game includes
// this one header.
//
// The game takes the one shared helper from TovelAppleSignInKit::instance(),
// starts an authorization over one of its windows and receives the signed-in
// player as a UserInfo, or the platform's error. A UserInfo turns itself into
// the plain record CLangUserInfo for callers that read plain records. The
// helper also asks for the credential state of a user identifier and runs one
// handler of the game's whenever the platform says the player's Apple ID
// credential was revoked. The kit adds nothing of its own: the platform's
// errors and states pass through unchanged, and it stores, sends and logs
// nothing.
//
//   auto helper = TovelAppleSignInKit::instance();
//   helper->startAuthorizationWithScopes({platform::ASAuthorizationScopeFullName, platform::ASAuthorizationScopeEmail},
//                                        window, [](std::shared_ptr<UserInfo> user, std::shared_ptr<platform::Error> error) {
//                                          if (user) Play(*user->userId());
//                                        });
//   helper->getCredentialState(savedUserId, [](std::int64_t state, std::shared_ptr<platform::Error>) { ... });
//   helper->addObserverForAppleSignInAccessRevokeNotification([] { SignOut(); });
//
// The authentication framework is linked weakly: on a device that lacks it,
// every operation of the helper does nothing and calls no handler. UserInfo,
// convertToStruct and getEmptyStruct work everywhere.
//
// Names: the operations keep the keyword names of the original interface. A
// C++ member takes the first keyword as its name and the later keywords as
// parameter names (startAuthorizationWithScopes:presentationWindow:handler: is
// startAuthorizationWithScopes(scopes, presentationWindow, handler);
// getCredentialState:handler: is getCredentialState(userId, handler)). The
// controller's two completions keep the platform's names and are told apart
// by their argument: authorizationController(controller, authorization) and
// authorizationController(controller, error). Readers of a field carry its
// name (userId()), writers add "set" (setUserId()).
//
// Threads: the slot of the shared helper is not guarded: take and revoke the
// helper from one thread. The helper is used from the main thread; its
// handlers run where the platform delivers the event, at once: the
// authorization handler on the main thread, the credential-state handler on
// the platform's own queue, the revocation handler on the thread that posts
// the revocation (see AppleSignInHelper). A UserInfo is a plain value object
// for one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <platform/authservices/authservices.h>
#include <platform/foundation/error.h>
#include <platform/foundation/notification.h>
#include <platform/runtime/runtime.h>
#include <platform/runtime/window.h>

#define TOVEL_APPLE_SIGN_IN_KIT_EXPORT __attribute__((visibility("default")))

// The plain record of a signed-in user: four NUL-terminated UTF-8 texts (or
// null) and the real-user status, in this order. It owns nothing and the
// caller frees nothing: the texts of convertToStruct() belong to the calling
// thread's autorelease pool (platform/foundation/autorelease_pool.h) and stay
// readable until it is drained, on the main thread at the end of the current
// turn of the run loop, even when the UserInfo goes sooner. Copy a text to
// keep it longer.
struct CLangUserInfo {
  const char* userId;
  const char* email;
  const char* displayName;
  const char* idToken;
  std::int64_t userDetectionStatus;
};
static_assert(std::is_standard_layout_v<CLangUserInfo> && std::is_trivially_copyable_v<CLangUserInfo>);

// The signed-in user. A new record has every text absent and the status 0.
// The status is the platform's real-user status: 0 unsupported, 1 unknown,
// 2 likely real.
//
//   CLangUserInfo plain = user->convertToStruct();
//   ShowName(plain.displayName);   // valid until this run-loop turn ends
class TOVEL_APPLE_SIGN_IN_KIT_EXPORT UserInfo : public platform::RuntimeObject {
 public:
  // The runtime class "UserInfo" (superclass "NSObject").
  static platform::Class runtimeClass();

  UserInfo();

  const std::optional<std::string>& userId() const { return userId_; }
  void setUserId(std::optional<std::string> userId) { userId_ = std::move(userId); }
  const std::optional<std::string>& email() const { return email_; }
  void setEmail(std::optional<std::string> email) { email_ = std::move(email); }
  const std::optional<std::string>& displayName() const { return displayName_; }
  void setDisplayName(std::optional<std::string> displayName) { displayName_ = std::move(displayName); }
  const std::optional<std::string>& idToken() const { return idToken_; }
  void setIdToken(std::optional<std::string> idToken) { idToken_ = std::move(idToken); }
  std::int64_t userDetectionStatus() const { return userDetectionStatus_; }
  void setUserDetectionStatus(std::int64_t status) { userDetectionStatus_ = status; }

  // The plain record of this user: each present text handed to the calling
  // thread's current autorelease pool, each absent one null.
  CLangUserInfo convertToStruct() const;
  // Four pointers to one empty text that lives as long as the process (none
  // is null), and the status 1 (unknown).
  static CLangUserInfo getEmptyStruct();

 private:
  std::optional<std::string> userId_;
  std::optional<std::string> email_;
  std::optional<std::string> displayName_;
  std::optional<std::string> idToken_;
  std::int64_t userDetectionStatus_ = 0;
};

// The kit's helper: runs authorizations as the controller's delegate and
// presentation-context provider, asks for credential states and holds the
// game's revocation handler. Made by TovelAppleSignInKit::instance().
//
// An authorization's outcome goes to the handler of the latest start, at the
// moment it arrives: the completion of an earlier authorization that arrives
// after a later start reaches the later start's handler. A completion while
// no handler is kept is dropped. The handler stays kept after it is called.
//
// One helper has at most one revocation handler registered with the default
// notification center. Revoking the helper does not remove it: remove it
// first, since no later helper can.
//
// Threads: used from the main thread. The authorization handler runs on the
// main thread, the credential-state handler on the platform's queue (not the
// main thread), the revocation handler on the thread that posts the
// revocation.
class TOVEL_APPLE_SIGN_IN_KIT_EXPORT AppleSignInHelper
    : public platform::RuntimeObject,
      public platform::ASAuthorizationControllerDelegate,
      public platform::ASAuthorizationControllerPresentationContextProviding,
      public std::enable_shared_from_this<AppleSignInHelper> {
 public:
  using AuthorizationHandler =
      std::function<void(std::shared_ptr<UserInfo> user, std::shared_ptr<platform::Error> error)>;
  using CredentialStateHandler = std::function<void(std::int64_t state, std::shared_ptr<platform::Error> error)>;
  using RevokeHandler = std::function<void()>;

  // The runtime class "AppleSignInHelper" (superclass "NSObject").
  static platform::Class runtimeClass();

  AppleSignInHelper();
  ~AppleSignInHelper() override;

  // Keeps the handler and the window (replacing those of an earlier start),
  // makes a new Apple ID request for the scopes, kept as request(), and
  // performs it through a new controller. Returns at once. A helper that no
  // shared_ptr owns cannot be the controller's delegate: there it does
  // nothing.
  void startAuthorizationWithScopes(std::vector<platform::ASAuthorizationScope> scopes,
                                    std::shared_ptr<platform::UIWindow> presentationWindow,
                                    AuthorizationHandler handler);
  // Asks the platform for the credential state of the user identifier
  // (0 revoked, 1 authorized, 2 not found, 3 transferred) and hands its
  // answer to the handler unchanged; without a handler the answer is dropped.
  void getCredentialState(const std::string& userId, CredentialStateHandler handler);
  // Registers the handler for the platform's revocation notice, replacing
  // the one this helper registered before.
  void addObserverForAppleSignInAccessRevokeNotification(RevokeHandler handler);
  // Removes this helper's revocation handler, if it has one.
  void removeObserverForAppleSignInAccessRevokeNotification();

  // The controller's calls. The anchor is the window of the latest start,
  // whichever controller asks.
  platform::ASPresentationAnchor presentationAnchorForAuthorizationController(
      const std::shared_ptr<platform::ASAuthorizationController>& controller) override;
  void authorizationController(const std::shared_ptr<platform::ASAuthorizationController>& controller,
                               const std::shared_ptr<platform::ASAuthorization>& authorization) override;
  void authorizationController(const std::shared_ptr<platform::ASAuthorizationController>& controller,
                               const std::shared_ptr<platform::Error>& error) override;

  // What the helper keeps (all absent when it is made).
  const AuthorizationHandler& authorizationHandler() const { return authorizationHandler_; }
  const std::shared_ptr<platform::UIWindow>& presentationWindow() const { return presentationWindow_; }
  const std::shared_ptr<platform::ASAuthorizationAppleIDRequest>& request() const { return request_; }
  const std::shared_ptr<platform::NotificationCenter::Token>& accessRevokedObserver() const {
    return accessRevokedObserver_;
  }

 private:
  AuthorizationHandler authorizationHandler_;
  std::shared_ptr<platform::UIWindow> presentationWindow_;
  std::shared_ptr<platform::ASAuthorizationAppleIDRequest> request_;
  std::shared_ptr<platform::NotificationCenter::Token> accessRevokedObserver_;
};

// The accessor of the shared helper. No instances.
class TOVEL_APPLE_SIGN_IN_KIT_EXPORT TovelAppleSignInKit {
 public:
  TovelAppleSignInKit() = delete;
  // The shared helper, made when the slot is empty: at the first call, and at
  // the first call after a revoke.
  static std::shared_ptr<AppleSignInHelper> instance();
  // Empties the slot and does nothing else.
  static void revokeHelper();
};

// The library's version number (1.0) and version string.
TOVEL_APPLE_SIGN_IN_KIT_EXPORT extern const double TovelAppleSignInKitVersionNumber;
TOVEL_APPLE_SIGN_IN_KIT_EXPORT extern const unsigned char TovelAppleSignInKitVersionString[];
