// The Apple ID provider, its request and its credential. Credential-state
// questions are answered on one serial queue of the framework's own, from
// the account file as it stands at that moment: another app or the device's
// Settings may have changed it since the last look.
#include <platform/authservices/apple_id.h>

#include <algorithm>

#include <platform/authservices/apple_id_account.h>
#include <platform/foundation/autorelease_pool.h>
#include <platform/foundation/dispatch.h>
#include <platform/foundation/log.h>

#include "internal.h"

namespace platform {
namespace {

DispatchQueue& CredentialStateQueue() {
  // Never destroyed: a question may still be on its way while the process ends.
  static DispatchQueue* const queue = new DispatchQueue("com.apple.AuthenticationServices.credentialState");
  return *queue;
}

ASAuthorizationAppleIDProviderCredentialState StateFor(const AppleIDAccount& account, const std::string& userID) {
  using namespace authservices_internal;
  const auto user = account.userForTeam(AppTeam());
  if (!user || *user != userID) return ASAuthorizationAppleIDProviderCredentialNotFound;
  const auto credential = account.credentialForApp(AppBundleIdentifier());
  return credential ? credential->state : ASAuthorizationAppleIDProviderCredentialNotFound;
}

}  // namespace

ASAuthorizationAppleIDRequest::ASAuthorizationAppleIDRequest()
    : ASAuthorizationRequest(objc_getClass("ASAuthorizationAppleIDRequest")) {}

bool ASAuthorizationAppleIDRequest::requests(const ASAuthorizationScope& scope) const {
  return std::find(requestedScopes_.begin(), requestedScopes_.end(), scope) != requestedScopes_.end();
}

ASAuthorizationAppleIDCredential::ASAuthorizationAppleIDCredential(Fields fields)
    : ASAuthorizationCredential(objc_getClass("ASAuthorizationAppleIDCredential")), fields_(std::move(fields)) {}

ASAuthorizationAppleIDProvider::ASAuthorizationAppleIDProvider()
    : RuntimeObject(objc_getClass("ASAuthorizationAppleIDProvider")) {}

std::shared_ptr<ASAuthorizationAppleIDProvider> ASAuthorizationAppleIDProvider::init() {
  if (!AuthenticationServicesAvailable()) return nullptr;
  return std::shared_ptr<ASAuthorizationAppleIDProvider>(new ASAuthorizationAppleIDProvider());
}

std::shared_ptr<ASAuthorizationAppleIDRequest> ASAuthorizationAppleIDProvider::createRequest() {
  return std::make_shared<ASAuthorizationAppleIDRequest>();
}

void ASAuthorizationAppleIDProvider::getCredentialStateForUserID(const std::string& userID,
                                                                 CredentialStateCompletion completion) {
  CredentialStateQueue().async([userID, completion = std::move(completion)] {
    AutoreleasePool pool;
    std::string error;
    const auto account = AppleIDAccount::load(&error);
    std::shared_ptr<Error> failure;
    auto state = ASAuthorizationAppleIDProviderCredentialNotFound;
    if (account) {
      state = StateFor(*account, userID);
    } else {
      Log("AuthenticationServices: cannot tell the credential state: " + error);
      failure = MakeAuthorizationError(ASAuthorizationErrorUnknown);
    }
    if (completion) completion(state, failure);
    authservices_internal::CountAnsweredCredentialState();
  });
}

}  // namespace platform
