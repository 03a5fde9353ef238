// The Apple sign-in kit's commands of host-script, and the sign-in sheet's
// (see main.cpp for the list). Each handler call of the kit is printed as one
// line, in the order the kit makes them:
//
//   signin.user=userId=…;email=…;displayName=…;idToken=…;status=N
//                                  the authorization handler with a user (an
//                                  absent text is printed empty)
//   signin.error=CODE              the authorization handler with an error,
//                                  or a credential-state answer's error
//   signin.state=N                 the credential-state handler
//   signin.revoked=                the revocation handler
//
// Every sign-in command runs the main loop until the sheets it started have
// completed or wait for an answer, so the lines of one command are printed
// before the next command runs.
#include <TovelAppleSignInKit/TovelAppleSignInKit.h>

#include <atomic>
#include <memory>
#include <string>

#include "script.h"

namespace {

using namespace host_script;

constexpr double kSignInTimeout = 20;

platform::AuthorizationTestSession& Session() { return platform::AuthorizationTestSession::shared(); }

void SettleSheets(const std::string& what) {
  RunMainUntil(what, [] { return Session().idle(); }, kSignInTimeout);
}

// The game's window, made key at first use; it lives as long as the process.
const std::shared_ptr<platform::UIWindow>& GameWindow() {
  static const auto window = [] {
    auto made = std::make_shared<platform::UIWindow>();
    made->makeKeyAndVisible();
    return made;
  }();
  return window;
}

std::string UserLine(const UserInfo& user) {
  return "userId=" + user.userId().value_or("") + ";email=" + user.email().value_or("") +
         ";displayName=" + user.displayName().value_or("") + ";idToken=" + user.idToken().value_or("") +
         ";status=" + std::to_string(user.userDetectionStatus());
}

platform::SheetAnswer ParseAnswer(const Words& words) {
  using Kind = platform::SheetAnswer::Kind;
  const std::string& kind = words[1];
  if (kind == "fail") {
    if (words.size() != 3) throw CommandError("signin-answer: fail needs an error code");
    return {Kind::Fail, ParseInteger(words[2])};
  }
  if (kind == "sign-in") {
    if (words.size() == 3 && words[2] == "private-email") return {Kind::SignIn, 0, true};
    if (words.size() != 2) throw CommandError("signin-answer: sign-in takes only private-email");
    return {Kind::SignIn};
  }
  if (words.size() != 2) throw CommandError("signin-answer: only fail takes a code");
  if (kind == "cancel") return {Kind::Cancel};
  throw CommandError("signin-answer: sign-in, cancel or fail CODE, not " + kind);
}

std::vector<platform::ASAuthorizationScope> ParseScopes(const Words& words) {
  std::vector<platform::ASAuthorizationScope> scopes;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "full-name") scopes.emplace_back(platform::ASAuthorizationScopeFullName);
    else if (words[i] == "email") scopes.emplace_back(platform::ASAuthorizationScopeEmail);
    else throw CommandError("signin-start: the scopes are full-name and email, not " + words[i]);
  }
  return scopes;
}

void Start(const Words& words) {
  RequireArgs(words, 0, 2);
  TovelAppleSignInKit::instance()->startAuthorizationWithScopes(
      ParseScopes(words), GameWindow(),
      [](std::shared_ptr<UserInfo> user, std::shared_ptr<platform::Error> error) {
        if (user) Print("signin.user", UserLine(*user));
        else Print("signin.error", std::to_string(error ? error->code() : 0));
      });
  SettleSheets(words[0]);
}

// Waits for the one answer, which comes on the platform's queue while the
// main thread waits here.
void State(const Words& words) {
  RequireArgs(words, 1, 1);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  TovelAppleSignInKit::instance()->getCredentialState(
      words[1], [answered](std::int64_t state, std::shared_ptr<platform::Error> error) {
        Print("signin.state", std::to_string(state));
        if (error) Print("signin.error", std::to_string(error->code()));
        answered->store(true);
      });
  // Without the framework the kit asks nothing, and nothing will answer.
  if (platform::objc_getClass("ASAuthorizationAppleIDProvider") == nullptr) return;
  RunMainUntil(words[0], [&] { return answered->load(); }, kSignInTimeout);
}

const Registration kSignIn({
    {"signin-answer",
     [](const Words& words) {
       RequireArgs(words, 1, 2);
       Session().enqueueAnswer(ParseAnswer(words));
       SettleSheets(words[0]);
     }},
    {"signin-start", Start},
    {"signin-state", State},
    {"signin-observe",
     [](const Words& words) {
       RequireArgs(words, 0, 0);
       TovelAppleSignInKit::instance()->addObserverForAppleSignInAccessRevokeNotification(
           [] { Print("signin.revoked", std::nullopt); });
     }},
    {"signin-unobserve",
     [](const Words& words) {
       RequireArgs(words, 0, 0);
       TovelAppleSignInKit::instance()->removeObserverForAppleSignInAccessRevokeNotification();
     }},
    {"signin-revoke",
     [](const Words& words) {
       RequireArgs(words, 0, 0);
       Session().revokeCredential();
     }},
});

}  // namespace
