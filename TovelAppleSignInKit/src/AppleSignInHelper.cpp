// The helper. It keeps the handler, window and request of the latest start
// and nothing of the controller, which keeps itself alive until it has
// completed. The framework is linked weakly: each operation first looks its
// classes up by name, and does nothing where they are absent.
#include <TovelAppleSignInKit/TovelAppleSignInKit.h>

#include <platform/foundation/person_name.h>
#include <platform/foundation/utf8.h>

namespace {

bool FrameworkPresent() {
  return platform::objc_getClass("ASAuthorizationAppleIDProvider") != nullptr &&
         platform::objc_getClass("ASAuthorizationController") != nullptr;
}

// The identity token as text: absent when there is none or its bytes are not
// UTF-8.
std::optional<std::string> TokenText(const std::optional<platform::Data>& token) {
  if (!token) return std::nullopt;
  std::string text(token->begin(), token->end());
  if (!platform::IsValidUTF8(text)) return std::nullopt;
  return text;
}

std::shared_ptr<UserInfo> UserOf(const platform::ASAuthorizationAppleIDCredential& credential) {
  auto user = std::make_shared<UserInfo>();
  user->setIdToken(TokenText(credential.identityToken()));
  // A credential without a name is formatted as a name without parts, as the
  // platform's formatter answers for one: an empty text.
  user->setDisplayName(platform::PersonNameComponentsFormatter::localizedStringFromPersonNameComponents(
      credential.fullName().value_or(platform::PersonNameComponents{}),
      platform::PersonNameComponentsFormatterStyle::Default, 0));
  user->setEmail(credential.email());
  user->setUserId(credential.user());
  user->setUserDetectionStatus(credential.realUserStatus());
  return user;
}

const platform::Class registeredAtLoad = AppleSignInHelper::runtimeClass();

}  // namespace

platform::Class AppleSignInHelper::runtimeClass() {
  static const platform::Class cls =
      platform::registerClass("AppleSignInHelper", platform::RuntimeObject::runtimeClass());
  return cls;
}

AppleSignInHelper::AppleSignInHelper() : RuntimeObject(runtimeClass()) {}

// The revocation handler stays registered: the platform holds it, not the
// helper.
AppleSignInHelper::~AppleSignInHelper() = default;

void AppleSignInHelper::startAuthorizationWithScopes(std::vector<platform::ASAuthorizationScope> scopes,
                                                     std::shared_ptr<platform::UIWindow> presentationWindow,
                                                     AuthorizationHandler handler) {
  // The controller holds its delegate weakly: a helper that no shared_ptr
  // owns (one made by hand, not by instance()) could never hear back.
  auto self = weak_from_this().lock();
  if (!FrameworkPresent() || !self) return;
  authorizationHandler_ = std::move(handler);
  presentationWindow_ = std::move(presentationWindow);
  auto provider = platform::ASAuthorizationAppleIDProvider::init();
  request_ = provider->createRequest();
  request_->setRequestedScopes(std::move(scopes));
  auto controller = platform::ASAuthorizationController::initWithAuthorizationRequests({request_});
  controller->setDelegate(self);
  controller->setPresentationContextProvider(self);
  controller->performRequests();
}

void AppleSignInHelper::getCredentialState(const std::string& userId, CredentialStateHandler handler) {
  if (!FrameworkPresent()) return;
  // The pending question alone holds the handler.
  platform::ASAuthorizationAppleIDProvider::init()->getCredentialStateForUserID(
      userId, [handler = std::move(handler)](platform::ASAuthorizationAppleIDProviderCredentialState state,
                                             std::shared_ptr<platform::Error> error) {
        if (handler) handler(static_cast<std::int64_t>(state), std::move(error));
      });
}

void AppleSignInHelper::addObserverForAppleSignInAccessRevokeNotification(RevokeHandler handler) {
  if (!FrameworkPresent()) return;
  removeObserverForAppleSignInAccessRevokeNotification();
  accessRevokedObserver_ = platform::NotificationCenter::defaultCenter().addObserverForName(
      platform::ASAuthorizationAppleIDProviderCredentialRevokedNotification, nullptr, nullptr,
      [handler = std::move(handler)](const platform::Notification&) {
        if (handler) handler();
      });
}

void AppleSignInHelper::removeObserverForAppleSignInAccessRevokeNotification() {
  if (!accessRevokedObserver_) return;
  platform::NotificationCenter::defaultCenter().removeObserver(accessRevokedObserver_);
  accessRevokedObserver_.reset();
}

platform::ASPresentationAnchor AppleSignInHelper::presentationAnchorForAuthorizationController(
    const std::shared_ptr<platform::ASAuthorizationController>&) {
  return presentationWindow_;
}

void AppleSignInHelper::authorizationController(const std::shared_ptr<platform::ASAuthorizationController>&,
                                                const std::shared_ptr<platform::ASAuthorization>& authorization) {
  if (!authorizationHandler_) return;
  // An Apple ID request yields only Apple ID credentials; anything else would
  // carry no user to hand over, and is dropped like a completion without a
  // handler.
  auto credential = authorization
                        ? std::dynamic_pointer_cast<platform::ASAuthorizationAppleIDCredential>(authorization->credential())
                        : nullptr;
  if (!credential) return;
  // A copy: the handler may start another authorization, which replaces the
  // kept one while this call runs.
  const AuthorizationHandler handler = authorizationHandler_;
  handler(UserOf(*credential), nullptr);
}

void AppleSignInHelper::authorizationController(const std::shared_ptr<platform::ASAuthorizationController>&,
                                                const std::shared_ptr<platform::Error>& error) {
  if (!authorizationHandler_) return;
  const AuthorizationHandler handler = authorizationHandler_;
  handler(nullptr, error);
}
