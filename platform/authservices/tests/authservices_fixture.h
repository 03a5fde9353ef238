// What the tests of the authentication services share: a fixture that gives
// each test an untouched account and no pending answers, a delegate that
// records what the controller hands it, and a check of identity tokens as a
// game server makes it, from the device's published key set alone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/authservices/authservices.h>
#include <platform/foundation/runloop.h>

namespace platform::authservices_test {

inline constexpr const char kBundleIdentifier[] = "com.tovelgames.signin-tests";
inline constexpr const char kTeam[] = "Q3HXM5WN9B";

class AuthServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    std::filesystem::remove(AppleIDAccount::filePath(), ignored);
    std::filesystem::remove(AuthorizationTestSession::answersFilePath(), ignored);
    session().clearAnswers();
  }
  void TearDown() override { EXPECT_TRUE(runUntilIdle()) << "a sheet was still being answered"; }

  static AuthorizationTestSession& session() { return AuthorizationTestSession::shared(); }
  // Runs the main loop until every sheet asked for has completed or waits.
  static bool runUntilIdle() {
    return RunLoop::main().runUntil([] { return session().idle(); }, 20);
  }
};

// The app's side of a controller: names its window and records the outcome.
class Recorder : public ASAuthorizationControllerDelegate,
                 public ASAuthorizationControllerPresentationContextProviding {
 public:
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  bool provideWindow = true;
  std::vector<std::string> calls;  // "anchor", "authorization", "error <code>"
  std::shared_ptr<ASAuthorizationAppleIDCredential> credential;
  std::shared_ptr<Error> error;
  bool allOnMain = true;

  ASPresentationAnchor presentationAnchorForAuthorizationController(
      const std::shared_ptr<ASAuthorizationController>&) override {
    note("anchor");
    return provideWindow ? window : nullptr;
  }
  void authorizationController(const std::shared_ptr<ASAuthorizationController>&,
                               const std::shared_ptr<ASAuthorization>& authorization) override {
    note("authorization");
    credential = std::dynamic_pointer_cast<ASAuthorizationAppleIDCredential>(authorization->credential());
  }
  void authorizationController(const std::shared_ptr<ASAuthorizationController>&,
                               const std::shared_ptr<Error>& failure) override {
    note("error " + std::to_string(failure->code()));
    error = failure;
  }

 private:
  void note(std::string call) {
    allOnMain = allOnMain && RunLoop::isMainThread();
    calls.push_back(std::move(call));
  }
};

// Runs one Apple ID authorization for the scopes through a controller whose
// delegate and provider is `recorder`, and waits for its outcome.
void Authorize(const std::shared_ptr<Recorder>& recorder, std::vector<ASAuthorizationScope> scopes,
               std::optional<std::string> nonce = std::nullopt);

// The claims of a compact JWS signed RS256 by a key of the key set (the JSON
// text of a JSON Web Key Set), checked with OpenSSL: nothing, with the
// reason in `why`, when the token is malformed, names no key of the set or
// its signature does not verify.
std::optional<Dictionary> VerifiedClaims(const std::string& token, const std::string& keySetJSON, std::string* why);

}  // namespace platform::authservices_test
