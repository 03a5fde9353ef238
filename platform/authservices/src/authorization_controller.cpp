// The controller: every step of its one performance runs on the main queue,
// and the controller holds itself (through the tasks it posts, and through
// the sheet that waits for an answer) until its completion has run.
#include <platform/authservices/authorization_controller.h>

#include <platform/foundation/runloop.h>

#include "internal.h"

namespace platform {

ASAuthorizationController::ASAuthorizationController(std::vector<std::shared_ptr<ASAuthorizationRequest>> requests)
    : RuntimeObject(objc_getClass("ASAuthorizationController")), requests_(std::move(requests)) {}

ASAuthorizationController::~ASAuthorizationController() = default;

std::shared_ptr<ASAuthorizationController> ASAuthorizationController::initWithAuthorizationRequests(
    std::vector<std::shared_ptr<ASAuthorizationRequest>> authorizationRequests) {
  if (!AuthenticationServicesAvailable()) return nullptr;
  return std::shared_ptr<ASAuthorizationController>(new ASAuthorizationController(std::move(authorizationRequests)));
}

void ASAuthorizationController::performRequests() {
  if (performed_) return;
  performed_ = true;
  AuthorizationSheets::requested();
  DispatchMainAsync([self = shared_from_this()] { self->present(); });
}

std::shared_ptr<ASAuthorizationAppleIDRequest> ASAuthorizationController::appleIDRequest() const {
  for (const auto& request : requests_) {
    if (auto appleID = std::dynamic_pointer_cast<ASAuthorizationAppleIDRequest>(request)) return appleID;
  }
  return nullptr;
}

void ASAuthorizationController::present() {
  if (!appleIDRequest()) {
    complete(nullptr, MakeAuthorizationError(ASAuthorizationErrorNotHandled));
    return;
  }
  auto self = shared_from_this();
  if (auto provider = provider_.lock()) anchor_ = provider->presentationAnchorForAuthorizationController(self);
  if (!anchor_) {
    complete(nullptr, MakeAuthorizationError(ASAuthorizationErrorFailed));
    return;
  }
  AuthorizationSheets::shownOver(anchor_);
  AuthorizationSheets::open(self);
}

void ASAuthorizationController::complete(std::shared_ptr<ASAuthorization> authorization, std::shared_ptr<Error> error) {
  DispatchMainAsync([self = shared_from_this(), authorization = std::move(authorization), error = std::move(error)] {
    // Counted whatever the delegate does, so that the session sees the sheet
    // as done even when the delegate throws.
    struct Finished {
      ~Finished() { AuthorizationSheets::finished(); }
    } finished;
    auto delegate = self->delegate_.lock();
    if (!delegate) return;
    if (authorization) {
      delegate->authorizationController(self, authorization);
    } else {
      delegate->authorizationController(self, error);
    }
  });
}

}  // namespace platform
