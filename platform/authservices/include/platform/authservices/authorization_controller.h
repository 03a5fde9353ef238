// The authorization controller (ASAuthorizationController): shows the
// system's sign-in sheet over the app's window and runs the authorization of
// its requests, with its two roles that the app implements
// (ASAuthorizationControllerDelegate,
// ASAuthorizationControllerPresentationContextProviding).
//
// performRequests() returns at once. On the main queue, the controller then
// asks its presentation-context provider for the window to show the sheet
// over (the anchor), shows the sheet, and once the user has answered it calls
// one of its delegate's two completions, also on the main queue: with the
// authorization, or with the error (ASAuthorizationErrorCanceled when the
// user cancelled). A controller without a provider, or whose provider names
// no window, cannot show the sheet and completes with
// ASAuthorizationErrorFailed. A controller whose requests hold no Apple ID
// request completes with ASAuthorizationErrorNotHandled.
//
// On this device the user's answers come from the authorization test session
// (authorization_test_session.h): a sheet waits until an answer is there, so
// two sheets may be up at once, and they are answered in the order they
// opened.
//
//   auto controller = platform::ASAuthorizationController::initWithAuthorizationRequests({request});
//   controller->setDelegate(helper);                      // held weakly
//   controller->setPresentationContextProvider(helper);   // held weakly
//   controller->performRequests();                        // the controller keeps itself alive until it completes
//
// The delegate and the provider are held weakly, as the platform holds them:
// one that is gone by the time it would be called is not called. The
// controller keeps itself alive while it performs, so its caller need not.
//
// Threads: a controller is made and used on the main thread; its provider and
// delegate are called there.
#pragma once

#include <memory>
#include <vector>

#include <platform/authservices/apple_id.h>
#include <platform/authservices/authorization.h>
#include <platform/foundation/error.h>
#include <platform/runtime/window.h>

namespace platform {

class ASAuthorizationController;

// The window that the sheet is shown over.
using ASPresentationAnchor = std::shared_ptr<UIWindow>;

// Receives the outcome of an authorization. Both operations are optional:
// their defaults do nothing.
class ASAuthorizationControllerDelegate {
 public:
  virtual ~ASAuthorizationControllerDelegate() = default;
  // authorizationController:didCompleteWithAuthorization:
  virtual void authorizationController(const std::shared_ptr<ASAuthorizationController>& /*controller*/,
                                       const std::shared_ptr<ASAuthorization>& /*didCompleteWithAuthorization*/) {}
  // authorizationController:didCompleteWithError:
  virtual void authorizationController(const std::shared_ptr<ASAuthorizationController>& /*controller*/,
                                       const std::shared_ptr<Error>& /*didCompleteWithError*/) {}
};

// Names the window that the sheet is shown over.
class ASAuthorizationControllerPresentationContextProviding {
 public:
  virtual ~ASAuthorizationControllerPresentationContextProviding() = default;
  virtual ASPresentationAnchor presentationAnchorForAuthorizationController(
      const std::shared_ptr<ASAuthorizationController>& controller) = 0;
};

class ASAuthorizationController : public RuntimeObject, public std::enable_shared_from_this<ASAuthorizationController> {
 public:
  // A controller for the requests; nullptr where the framework does not exist.
  static std::shared_ptr<ASAuthorizationController> initWithAuthorizationRequests(
      std::vector<std::shared_ptr<ASAuthorizationRequest>> authorizationRequests);
  ~ASAuthorizationController() override;

  const std::vector<std::shared_ptr<ASAuthorizationRequest>>& authorizationRequests() const { return requests_; }
  std::shared_ptr<ASAuthorizationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ASAuthorizationControllerDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<ASAuthorizationControllerPresentationContextProviding> presentationContextProvider() const {
    return provider_.lock();
  }
  void setPresentationContextProvider(
      const std::shared_ptr<ASAuthorizationControllerPresentationContextProviding>& provider) {
    provider_ = provider;
  }

  // Shows the sheet and runs the authorization (see above). A controller
  // performs once; a later call does nothing.
  void performRequests();

  // The window the sheet was shown over, once the provider has named it.
  ASPresentationAnchor presentationAnchor() const { return anchor_; }

 private:
  explicit ASAuthorizationController(std::vector<std::shared_ptr<ASAuthorizationRequest>> requests);
  friend struct AuthorizationSheets;

  // On the main queue: asks for the anchor and opens the sheet.
  void present();
  // The first Apple ID request of the list, if any.
  std::shared_ptr<ASAuthorizationAppleIDRequest> appleIDRequest() const;
  // Hands the outcome to the delegate on the main queue.
  void complete(std::shared_ptr<ASAuthorization> authorization, std::shared_ptr<Error> error);

  std::vector<std::shared_ptr<ASAuthorizationRequest>> requests_;
  std::weak_ptr<ASAuthorizationControllerDelegate> delegate_;
  std::weak_ptr<ASAuthorizationControllerPresentationContextProviding> provider_;
  ASPresentationAnchor anchor_;
  bool performed_ = false;
};

}  // namespace platform
