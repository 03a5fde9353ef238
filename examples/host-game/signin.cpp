// The example host game's sign-in story: how a game uses the Apple sign-in
// kit.
//
//   the game registers its revocation handler and asks for the state of the
//   player it remembers (none at the first launch); the player opens the
//   sign-in sheet and closes it (the handler gets the platform's error 1001),
//   then signs in with full name and e-mail: the game shows the user record
//   and its plain record, remembers the user identifier, and asks for its
//   credential state (1, authorized). The player then stops using the Apple ID
//   with the game in the device's Settings: the revocation reaches the game's
//   handler, which signs the player out, and the state is 0, revoked.
//
// On a device the sheet is the player's; here the authentication services'
// test session answers it, and the game sets that answer where the player
// would tap. Each step prints a short "game: ..." line.
#include <TovelAppleSignInKit/TovelAppleSignInKit.h>

#include <platform/foundation/runloop.h>
#include <platform/foundation/user_defaults.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "story.h"

namespace {

using host_game::Say;

constexpr char kPlayerKey[] = "HostGameAppleUserId";
constexpr double kTimeout = 10;

std::string Shown(const char* text, std::size_t limit = 60) {
  if (!text) return "(null)";
  const std::string shown(text);
  return shown.size() > limit ? shown.substr(0, limit) + "..." : shown;
}

// One authorization: waits on the game's main loop for the handler.
struct SignInResult {
  std::shared_ptr<UserInfo> user;
  std::shared_ptr<platform::Error> error;
  bool done = false;
};

SignInResult SignIn(AppleSignInHelper& helper, const std::shared_ptr<platform::UIWindow>& window) {
  auto result = std::make_shared<SignInResult>();
  helper.startAuthorizationWithScopes({platform::ASAuthorizationScopeFullName, platform::ASAuthorizationScopeEmail},
                                      window, [result](std::shared_ptr<UserInfo> user, std::shared_ptr<platform::Error> error) {
                                        result->user = std::move(user);
                                        result->error = std::move(error);
                                        result->done = true;
                                      });
  platform::RunLoop::main().runUntil([&] { return result->done; }, kTimeout);
  return *result;
}

// The state comes on the platform's own queue; the game waits for it here.
std::int64_t StateOf(AppleSignInHelper& helper, const std::string& user) {
  auto state = std::make_shared<std::atomic<std::int64_t>>(-1);
  helper.getCredentialState(user, [state](std::int64_t answer, std::shared_ptr<platform::Error>) {
    state->store(answer);
  });
  platform::RunLoop::main().runUntil([&] { return state->load() >= 0; }, kTimeout);
  return state->load();
}

const char* StateName(std::int64_t state) {
  switch (state) {
    case 0: return "revoked";
    case 1: return "authorized";
    case 2: return "not found";
    case 3: return "transferred";
  }
  return "no answer";
}

int PlaySignIn() {
  if (platform::objc_getClass("ASAuthorizationAppleIDProvider") == nullptr) {
    Say("this device has no Sign in with Apple: the game offers its own account instead");
    return 0;
  }
  auto& saved = platform::UserDefaults::standard();
  auto& sheet = platform::AuthorizationTestSession::shared();
  const auto window = std::make_shared<platform::UIWindow>();
  window->makeKeyAndVisible();
  const auto helper = TovelAppleSignInKit::instance();

  bool signedIn = false;
  Say("the game listens for revocations: addObserverForAppleSignInAccessRevokeNotification");
  helper->addObserverForAppleSignInAccessRevokeNotification([&] {
    Say("revocation reached the game's handler: signing the player out");
    signedIn = false;
    saved.removeObjectForKey(kPlayerKey);
    saved.synchronize();
  });

  const auto remembered = saved.stringForKey(kPlayerKey);
  if (remembered) {
    Say("remembered player " + *remembered + ": credential state " + StateName(StateOf(*helper, *remembered)));
  } else {
    Say("no player remembered yet");
  }

  Say("the player opens Sign in with Apple and closes the sheet");
  sheet.enqueueAnswer({platform::SheetAnswer::Kind::Cancel});
  const SignInResult cancelled = SignIn(*helper, window);
  Say("sign-in ended with the platform's error " +
      (cancelled.error ? cancelled.error->domain() + " " + std::to_string(cancelled.error->code()) : "(none)"));

  Say("the player signs in with full name and e-mail: startAuthorizationWithScopes(fullName, email, window)");
  sheet.enqueueAnswer({platform::SheetAnswer::Kind::SignIn});
  const SignInResult result = SignIn(*helper, window);
  if (!result.user) {
    Say("the sign-in did not go through");
    return 1;
  }
  const UserInfo& user = *result.user;
  Say("user record: userId " + user.userId().value_or("(none)") + ", email " + user.email().value_or("(none)") +
      ", displayName " + user.displayName().value_or("(none)") + ", userDetectionStatus " +
      std::to_string(user.userDetectionStatus()));
  // The plain record's texts stay readable until this turn of the main loop ends.
  const CLangUserInfo plain = user.convertToStruct();
  Say("plain record: userId " + Shown(plain.userId) + ", email " + Shown(plain.email) + ", displayName " +
      Shown(plain.displayName) + ", idToken " + Shown(plain.idToken) + ", userDetectionStatus " +
      std::to_string(plain.userDetectionStatus));
  Say("the identity token is a JWT that the game's server checks against the device's key set");
  signedIn = true;
  saved.setObject(*user.userId(), kPlayerKey);
  saved.synchronize();

  Say(std::string("credential state: ") + StateName(StateOf(*helper, *user.userId())));

  Say("the player stops using the Apple ID with the game in Settings");
  sheet.revokeCredential();
  Say(std::string("signed in: ") + (signedIn ? "yes" : "no"));
  Say(std::string("credential state: ") + StateName(StateOf(*helper, *user.userId())));

  helper->removeObserverForAppleSignInAccessRevokeNotification();
  TovelAppleSignInKit::revokeHelper();
  return 0;
}

const host_game::Story kSignIn("signin", PlaySignIn);

}  // namespace
