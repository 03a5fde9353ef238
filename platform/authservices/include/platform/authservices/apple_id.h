// Sign in with Apple: the Apple ID provider, its request and its credential
// (ASAuthorizationAppleIDProvider, ASAuthorizationAppleIDRequest,
// ASAuthorizationAppleIDCredential).
//
// The device has one Apple ID account (apple_id_account.h). Its user has one
// stable identifier per developer team: two apps of one team (the bundle's
// TeamIdentifier) see the same user, apps of another team a different one.
// A sign-in hands over the user identifier, the real-user status and a signed
// identity token every time; the full name and the e-mail address only at
// the first authorization of the app (again after a revocation), and only
// for the scopes asked for. At later sign-ins the full name, when asked for,
// is a name without parts, and the e-mail is absent.
//
//   auto provider = platform::ASAuthorizationAppleIDProvider::init();   // nullptr without the framework
//   auto request = provider->createRequest();
//   request->setRequestedScopes({platform::ASAuthorizationScopeFullName, platform::ASAuthorizationScopeEmail});
//   provider->getCredentialStateForUserID(user, [](auto state, auto error) { ... });  // on the provider's queue
//
// The identity token is a JSON Web Token signed RS256 with the device's key,
// whose public half is in the device's key set (identity_token.h): a server
// verifies it as it would the real one. Its claims: iss
// "https://appleid.apple.com", aud (the bundle identifier), exp (iat + 600),
// iat, sub (the user identifier), nonce (when the request had one),
// email, email_verified and is_private_email (when the app was given an
// e-mail address), auth_time, nonce_supported and real_user_status.
//
// Threads: a request is made and filled on one thread before it is handed to
// a controller. getCredentialStateForUserID may be called from any thread and
// answers once, on a serial queue of the framework's own. Credentials are
// immutable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/authservices/authorization.h>
#include <platform/foundation/person_name.h>
#include <platform/foundation/value.h>

namespace platform {

inline constexpr const char ASAuthorizationAppleIDProviderCredentialRevokedNotification[] =
    "ASAuthorizationAppleIDProviderCredentialRevokedNotification";

// How sure the platform is that the user is a real person.
enum ASUserDetectionStatus : std::int64_t {
  ASUserDetectionStatusUnsupported = 0,
  ASUserDetectionStatusUnknown = 1,
  ASUserDetectionStatusLikelyReal = 2,
};

enum ASAuthorizationAppleIDProviderCredentialState : std::int64_t {
  ASAuthorizationAppleIDProviderCredentialRevoked = 0,
  ASAuthorizationAppleIDProviderCredentialAuthorized = 1,
  ASAuthorizationAppleIDProviderCredentialNotFound = 2,
  ASAuthorizationAppleIDProviderCredentialTransferred = 3,
};

class ASAuthorizationAppleIDRequest : public ASAuthorizationRequest {
 public:
  // Made by ASAuthorizationAppleIDProvider::createRequest().
  ASAuthorizationAppleIDRequest();

  const std::vector<ASAuthorizationScope>& requestedScopes() const { return requestedScopes_; }
  void setRequestedScopes(std::vector<ASAuthorizationScope> scopes) { requestedScopes_ = std::move(scopes); }
  // A value of the caller's that the identity token carries as its nonce.
  const std::optional<std::string>& nonce() const { return nonce_; }
  void setNonce(std::optional<std::string> nonce) { nonce_ = std::move(nonce); }
  // A value of the caller's that the credential hands back unchanged.
  const std::optional<std::string>& state() const { return state_; }
  void setState(std::optional<std::string> state) { state_ = std::move(state); }

  bool requests(const ASAuthorizationScope& scope) const;

 private:
  std::vector<ASAuthorizationScope> requestedScopes_;
  std::optional<std::string> nonce_;
  std::optional<std::string> state_;
};

class ASAuthorizationAppleIDCredential : public ASAuthorizationCredential {
 public:
  struct Fields {
    std::string user;
    std::optional<std::string> email;
    std::optional<PersonNameComponents> fullName;
    std::optional<Data> identityToken;
    std::optional<Data> authorizationCode;
    std::int64_t realUserStatus = ASUserDetectionStatusUnsupported;
    std::vector<ASAuthorizationScope> authorizedScopes;
    std::optional<std::string> state;
  };
  explicit ASAuthorizationAppleIDCredential(Fields fields);

  const std::string& user() const { return fields_.user; }
  const std::optional<std::string>& email() const { return fields_.email; }
  const std::optional<PersonNameComponents>& fullName() const { return fields_.fullName; }
  // The identity token's bytes (a JSON Web Token, UTF-8).
  const std::optional<Data>& identityToken() const { return fields_.identityToken; }
  const std::optional<Data>& authorizationCode() const { return fields_.authorizationCode; }
  std::int64_t realUserStatus() const { return fields_.realUserStatus; }
  const std::vector<ASAuthorizationScope>& authorizedScopes() const { return fields_.authorizedScopes; }
  const std::optional<std::string>& state() const { return fields_.state; }

 private:
  Fields fields_;
};

class ASAuthorizationAppleIDProvider : public RuntimeObject {
 public:
  using CredentialStateCompletion =
      std::function<void(ASAuthorizationAppleIDProviderCredentialState state, std::shared_ptr<Error> error)>;

  // A new provider; nullptr where the framework does not exist.
  static std::shared_ptr<ASAuthorizationAppleIDProvider> init();

  // A new Apple ID request with no scopes.
  std::shared_ptr<ASAuthorizationAppleIDRequest> createRequest();
  // Answers, once and on the provider's queue, the app's credential state for
  // the user: authorized, revoked or transferred as the device's account
  // holds it for this app, and not found for a user who is not the app's
  // team's user or who never authorized the app. An account file that cannot
  // be read gives not found with the error ASAuthorizationErrorUnknown. A
  // null completion is allowed: the question is still asked.
  void getCredentialStateForUserID(const std::string& userID, CredentialStateCompletion completion);

 private:
  ASAuthorizationAppleIDProvider();
};

}  // namespace platform
