// The device's account file, credential-state questions and revocations.
#include <atomic>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include <platform/foundation/application.h>
#include <platform/foundation/notification.h>

#include <test_support/support.h>

#include "authservices_fixture.h"

namespace platform::authservices_test {
namespace {

using test_support::ReadFile;
using test_support::WriteFile;

using State = ASAuthorizationAppleIDProviderCredentialState;

TEST(AppleIDAccount, KeepsUnknownKeysAndRefusesDocumentsOfTheWrongShape) {
  const char* kept = R"({"email": "a@example.com", "future": {"x": [1, 2]},
      "apps": {"com.example": {"team": "T", "state": "transferred", "note": "kept"}}})";
  auto account = AppleIDAccount::fromJSON(kept);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->email(), "a@example.com");
  EXPECT_EQ(account->name().givenName, "John");  // the default account's, when the file has none
  EXPECT_EQ(account->credentialForApp("com.example")->state, ASAuthorizationAppleIDProviderCredentialTransferred);
  account->setUserForTeam("T", "000001.abc.0001");
  auto again = AppleIDAccount::fromJSON(account->toJSON());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->userForTeam("T"), "000001.abc.0001");
  EXPECT_NE(again->toJSON().find("\"future\""), std::string::npos);
  EXPECT_NE(again->toJSON().find("\"kept\""), std::string::npos);

  for (const char* damaged : {
           "", "not json", "[]", "\"text\"", R"({"email": 1})", R"({"name": "John"})",
           R"({"name": {"givenName": 3}})", R"({"realUserStatus": 3})", R"({"realUserStatus": "2"})",
           R"({"teams": []})", R"({"teams": {"T": "user"}})", R"({"teams": {"T": {}}})",
           R"({"teams": {"T": {"user": ""}}})", R"({"apps": {"a": {"team": "T"}}})",
           R"({"apps": {"a": {"team": "T", "state": "lost"}}})",
           R"({"apps": {"a": {"team": "T", "state": "revoked", "isPrivateEmail": "no"}}})",
           "{\"email\": \"\xff\"}"}) {
    std::string why;
    EXPECT_FALSE(AppleIDAccount::fromJSON(damaged, &why)) << damaged;
    EXPECT_FALSE(why.empty()) << damaged;
  }
}

class CredentialStateTest : public AuthServicesTest {
 protected:
  // Asks for the state and waits for the one answer.
  static std::pair<State, std::shared_ptr<Error>> stateOf(const std::string& user) {
    std::mutex mutex;
    std::optional<std::pair<State, std::shared_ptr<Error>>> answer;
    std::atomic<int> answers{0};
    std::atomic<bool> onMain{false};
    ASAuthorizationAppleIDProvider::init()->getCredentialStateForUserID(user, [&](State state, std::shared_ptr<Error> error) {
      onMain = RunLoop::isMainThread();
      std::lock_guard lock(mutex);
      answer.emplace(state, std::move(error));
      ++answers;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return answers.load() > 0; }, 10));
    EXPECT_FALSE(onMain);
    std::lock_guard lock(mutex);
    return answer.value_or(std::pair<State, std::shared_ptr<Error>>{});
  }
  static std::string signInUser() {
    session().enqueueAnswer({});
    auto recorder = std::make_shared<Recorder>();
    Authorize(recorder, {});
    return recorder->credential ? recorder->credential->user() : "";
  }
  static void setState(State state) {
    ASSERT_TRUE(AppleIDAccount::update([&](AppleIDAccount& account) {
      auto credential = account.credentialForApp(kBundleIdentifier).value();
      credential.state = state;
      account.setCredentialForApp(kBundleIdentifier, credential);
      return true;
    }));
  }
};

TEST_F(CredentialStateTest, AnswersEachStateOnceOffTheMainThreadFromTheAccountAsItStands) {
  EXPECT_EQ(stateOf("000000.unknown.0000").first, ASAuthorizationAppleIDProviderCredentialNotFound);
  const std::string user = signInUser();
  ASSERT_FALSE(user.empty());
  EXPECT_EQ(stateOf(user).first, ASAuthorizationAppleIDProviderCredentialAuthorized);
  EXPECT_EQ(stateOf(user + "x").first, ASAuthorizationAppleIDProviderCredentialNotFound);
  setState(ASAuthorizationAppleIDProviderCredentialTransferred);
  EXPECT_EQ(stateOf(user).first, ASAuthorizationAppleIDProviderCredentialTransferred);
  setState(ASAuthorizationAppleIDProviderCredentialRevoked);
  const auto [state, error] = stateOf(user);
  EXPECT_EQ(state, ASAuthorizationAppleIDProviderCredentialRevoked);
  EXPECT_EQ(error, nullptr);

  // A question without a handler is still asked and answered.
  const auto answered = session().answeredCredentialStateCount();
  ASAuthorizationAppleIDProvider::init()->getCredentialStateForUserID(user, nullptr);
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return session().answeredCredentialStateCount() > answered; }, 10));

  // A damaged account tells nothing: not found, with the framework's error.
  WriteFile(AppleIDAccount::filePath(), "{");
  const auto [damagedState, damagedError] = stateOf(user);
  EXPECT_EQ(damagedState, ASAuthorizationAppleIDProviderCredentialNotFound);
  ASSERT_TRUE(damagedError);
  EXPECT_EQ(damagedError->code(), ASAuthorizationErrorUnknown);
  EXPECT_EQ(ReadFile(AppleIDAccount::filePath()), "{");
}

TEST_F(CredentialStateTest, ARevocationIsPostedOnceWhetherMadeHereOrInTheAccountWhileTheAppRuns) {
  int posts = 0;
  auto token = NotificationCenter::defaultCenter().addObserverForName(
      ASAuthorizationAppleIDProviderCredentialRevokedNotification, nullptr, nullptr,
      [&](const Notification& notification) {
        EXPECT_EQ(notification.object, nullptr);
        ++posts;
      });
  EXPECT_FALSE(session().revokeCredential());  // nothing authorized yet
  EXPECT_EQ(posts, 0);

  signInUser();
  EXPECT_TRUE(session().revokeCredential());
  EXPECT_EQ(posts, 1);
  EXPECT_FALSE(session().revokeCredential());
  EXPECT_EQ(posts, 1);

  // Someone else revokes it in the account while the app runs: noticed when
  // the app becomes active, once.
  signInUser();
  setState(ASAuthorizationAppleIDProviderCredentialRevoked);
  EXPECT_EQ(posts, 1);
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  EXPECT_EQ(posts, 2);
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  EXPECT_EQ(posts, 2);
  NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace platform::authservices_test
