// A "sign-in" answer to the sheet: the device's account grants the app what
// its request asks for, under the account file's lock, and hands back a
// credential with a freshly signed identity token. Name and e-mail go to the
// app only at its first authorization (again after a revocation); the
// identity token carries the e-mail the app was given at every sign-in.
#include <cmath>
#include <cstdio>

#include <platform/authservices/apple_id_account.h>
#include <platform/authservices/identity_token.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/log.h>
#include <platform/foundation/uuid.h>

#include "internal.h"

namespace platform::authservices_internal {
namespace {

// How long an identity token is good for, seconds.
constexpr std::int64_t kTokenLifetime = 600;

std::string Hex(const UUID::Bytes& bytes, std::size_t from, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// A stable user identifier in the platform's form: six digits, 32 hexadecimal
// digits and four digits, separated by dots.
std::string NewUserIdentifier() {
  const UUID::Bytes middle = UUID::random().bytes();
  const UUID::Bytes digits = UUID::random().bytes();
  char text[80];
  std::snprintf(text, sizeof text, "%06u.%s.%04u",
                (static_cast<unsigned>(digits[0]) << 16 | digits[1] << 8 | digits[2]) % 1000000,
                Hex(middle, 0, 16).c_str(), (static_cast<unsigned>(digits[3]) << 8 | digits[4]) % 10000);
  return text;
}

std::string NewPrivateRelayAddress() { return Hex(UUID::random().bytes(), 0, 5) + "@privaterelay.appleid.com"; }

// An opaque single-use code, as the credential carries one for the app's
// server.
Data NewAuthorizationCode() {
  const std::string text = "c" + Hex(UUID::random().bytes(), 0, 16) + "." + Hex(UUID::random().bytes(), 0, 8);
  return Data(text.begin(), text.end());
}

Dictionary TokenClaims(const std::string& user, const AppleIDAccount::AppCredential& app,
                       const ASAuthorizationAppleIDRequest& request, std::int64_t realUserStatus) {
  const auto now = static_cast<std::int64_t>(std::floor(clock::Now()));
  Dictionary claims;
  claims.setObject("https://appleid.apple.com", "iss");
  claims.setObject(AppBundleIdentifier(), "aud");
  claims.setObject(now + kTokenLifetime, "exp");
  claims.setObject(now, "iat");
  claims.setObject(user, "sub");
  if (request.nonce()) claims.setObject(*request.nonce(), "nonce");
  if (app.email) {
    claims.setObject(*app.email, "email");
    claims.setObject(true, "email_verified");
    claims.setObject(app.isPrivateEmail, "is_private_email");
  }
  claims.setObject(now, "auth_time");
  claims.setObject(true, "nonce_supported");
  claims.setObject(realUserStatus, "real_user_status");
  return claims;
}

}  // namespace

std::string AppBundleIdentifier() { return Bundle::main().bundleIdentifier().value_or(""); }

std::string AppTeam() {
  auto team = Bundle::main().objectForInfoDictionaryKey("TeamIdentifier").optionalString();
  return team && !team->empty() ? *team : AppBundleIdentifier();
}

SignInOutcome SignIn(const ASAuthorizationAppleIDRequest& request, const SheetAnswer& answer) {
  const std::string bundle = AppBundleIdentifier();
  const std::string team = AppTeam();
  const bool wantsName = request.requests(ASAuthorizationScopeFullName);
  const bool wantsEmail = request.requests(ASAuthorizationScopeEmail);

  ASAuthorizationAppleIDCredential::Fields fields;
  std::string error;
  const bool granted = AppleIDAccount::update(
      [&](AppleIDAccount& account) {
        std::optional<std::string> user = account.userForTeam(team);
        if (!user) {
          user = NewUserIdentifier();
          account.setUserForTeam(team, *user);
        }
        const auto existing = account.credentialForApp(bundle);
        const bool first = !existing || existing->state != ASAuthorizationAppleIDProviderCredentialAuthorized;
        AppleIDAccount::AppCredential app = first ? AppleIDAccount::AppCredential{} : *existing;
        app.team = team;
        app.state = ASAuthorizationAppleIDProviderCredentialAuthorized;
        fields = {};
        if (first) {
          app.email.reset();
          app.isPrivateEmail = false;
          if (wantsEmail) {
            if (answer.privateEmail) {
              auto relay = account.privateEmailForTeam(team);
              if (!relay) {
                relay = NewPrivateRelayAddress();
                account.setPrivateEmailForTeam(team, *relay);
              }
              app.email = relay;
              app.isPrivateEmail = true;
            } else {
              app.email = account.email();
            }
            fields.email = app.email;
            fields.authorizedScopes.push_back(ASAuthorizationScopeEmail);
          }
          if (wantsName) {
            fields.fullName = account.name();
            fields.authorizedScopes.insert(fields.authorizedScopes.begin(), ASAuthorizationScopeFullName);
          }
        } else if (wantsName) {
          fields.fullName = PersonNameComponents{};
        }
        account.setCredentialForApp(bundle, app);

        fields.user = *user;
        fields.realUserStatus = account.realUserStatus();
        fields.state = request.state();
        fields.authorizationCode = NewAuthorizationCode();
        if (answer.identityToken) {
          fields.identityToken = answer.identityToken;
        } else {
          // Signed before the account is written: a sign-in that cannot hand
          // over its token grants nothing.
          const auto token = SignIdentityToken(TokenClaims(*user, app, request, fields.realUserStatus), &error);
          if (!token) return false;
          fields.identityToken = Data(token->begin(), token->end());
        }
        return true;
      },
      &error);
  if (!granted || !fields.identityToken) {
    Log("AuthenticationServices: the sign-in failed: " + error);
    return {nullptr, MakeAuthorizationError(ASAuthorizationErrorUnknown)};
  }
  NoteCredentialState(ASAuthorizationAppleIDProviderCredentialAuthorized);
  return {std::make_shared<ASAuthorizationAppleIDCredential>(std::move(fields)), nullptr};
}

}  // namespace platform::authservices_internal
