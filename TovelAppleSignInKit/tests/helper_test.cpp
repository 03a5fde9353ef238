// The helper and the user record, over the real authentication services with
// scripted sheet answers.
#include <TovelAppleSignInKit/TovelAppleSignInKit.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/autorelease_pool.h>
#include <platform/foundation/runloop.h>

#include <test_support/early_folders.h>
#include <test_support/support.h>

// The platform reads the device and the app as it loads.
TEST_SUPPORT_EARLY_FOLDERS(TEST_SUPPORT_MAKER_APP_INFO_PLIST("com.tovelgames.signin-kit-tests", "1"))

namespace {

using Kind = platform::SheetAnswer::Kind;
using platform::RunLoop;

// One session serves the whole process, so queued answers carry over from test to test unless
// SetUp clears them.
platform::AuthorizationTestSession& Session() { return platform::AuthorizationTestSession::shared(); }

// What one authorization handler received, call by call.
struct Outcomes {
  std::vector<std::shared_ptr<UserInfo>> users;
  std::vector<std::int64_t> errors;
  int calls = 0;
  // The handler captures this, so the Outcomes must stay in place until its last completion has
  // come. The helper keeps the handler until TearDown revokes it, after the test's locals are
  // gone, so a test answers its sheets before it ends.
  AppleSignInHelper::AuthorizationHandler handler() {
    return [this](std::shared_ptr<UserInfo> user, std::shared_ptr<platform::Error> error) {
      ++calls;
      EXPECT_TRUE(RunLoop::isMainThread());
      // The two null checks differ only when exactly one pointer is set, so a call with neither a
      // user nor an error fails here too.
      EXPECT_NE(user == nullptr, error == nullptr) << "one of the two, never both";
      if (user) users.push_back(user);
      if (error) errors.push_back(error->code());
    };
  }
};

class SignInKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error code overload keeps a missing account file from throwing. With the file gone, the
    // next sign-in counts as a first authorization and carries name and e-mail again.
    std::error_code ignored;
    std::filesystem::remove(platform::AppleIDAccount::filePath(), ignored);
    Session().clearAnswers();
    TovelAppleSignInKit::revokeHelper();
  }
  void TearDown() override {
    // This must come before the revoke: the helper's destructor leaves the observer registered,
    // and a new helper would not have its token. A handler left behind would refer to locals of a
    // finished test.
    TovelAppleSignInKit::instance()->removeObserverForAppleSignInAccessRevokeNotification();
    TovelAppleSignInKit::revokeHelper();
    EXPECT_TRUE(settle());
  }
  // Idle does not mean that no sheet is up: a sheet still waiting for its answer counts as
  // settled, which the tests with two open sheets rely on.
  static bool settle() { return RunLoop::main().runUntil([] { return Session().idle(); }, 20); }
  // Starts return before any outcome, and the loop run in here delivers it. A failed ASSERT leaves
  // only this function, not the test, so callers check the counts before they index into the
  // outcomes.
  static void answer(platform::SheetAnswer answer) {
    Session().enqueueAnswer(std::move(answer));
    ASSERT_TRUE(settle());
  }
  // The state the kit hands over for the user, waiting for its one answer.
  static std::pair<std::int64_t, std::shared_ptr<platform::Error>> stateOf(const std::string& user) {
    // The answer arrives on another thread while the main thread polls the vector, so both sides
    // take the lock.
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::shared_ptr<platform::Error>>> answers;
    // Starts true and is only ever and-ed, so a single call on the main thread turns it false for
    // good. With no answer it stays true, and the failed wait reports that case instead.
    std::atomic<bool> offMain{true};
    TovelAppleSignInKit::instance()->getCredentialState(user, [&](std::int64_t state, auto error) {
      offMain = offMain && !RunLoop::isMainThread();
      std::lock_guard lock(mutex);
      answers.emplace_back(state, error);
    });
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
          std::lock_guard lock(mutex);
          return !answers.empty();
        },
        10));
    EXPECT_TRUE(offMain);
    std::lock_guard lock(mutex);
    // -1 stands for no answer and matches none of the states 0 to 3 that the tests expect, so a
    // timeout fails the comparison instead of reading an empty vector.
    return answers.empty() ? std::pair<std::int64_t, std::shared_ptr<platform::Error>>{-1, nullptr} : answers[0];
  }
  std::shared_ptr<platform::UIWindow> window_ = std::make_shared<platform::UIWindow>();
};

TEST_F(SignInKitTest, TheSharedHelperLastsUntilItIsRevokedAndStartsWithNothingKept) {
  auto helper = TovelAppleSignInKit::instance();
  EXPECT_EQ(TovelAppleSignInKit::instance(), helper);
  EXPECT_EQ(platform::objc_getClass("AppleSignInHelper"), AppleSignInHelper::runtimeClass());
  EXPECT_EQ(platform::objc_getClass("UserInfo"), UserInfo::runtimeClass());
  TovelAppleSignInKit::revokeHelper();
  auto fresh = TovelAppleSignInKit::instance();
  // The local pointer still owns the old helper, so the new one cannot be given the same address
  // and the comparison means something.
  EXPECT_NE(fresh, helper);
  EXPECT_FALSE(fresh->authorizationHandler());
  EXPECT_FALSE(fresh->presentationWindow());
  EXPECT_FALSE(fresh->request());
  EXPECT_FALSE(fresh->accessRevokedObserver());
  // One made by hand, owned by no shared_ptr, cannot hear back: it starts nothing.
  AppleSignInHelper byHand;
  // weak_from_this() has no owner to lock here, so the start returns before it stores anything.
  // That is why the request below is still null.
  byHand.startAuthorizationWithScopes({}, window_, [](auto, auto) { ADD_FAILURE(); });
  EXPECT_FALSE(byHand.request());
  EXPECT_TRUE(Session().idle());
  EXPECT_EQ(TovelAppleSignInKitVersionNumber, 1.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(TovelAppleSignInKitVersionString),
               "@(#)PROGRAM:TovelAppleSignInKit  PROJECT:TovelAppleSignInKit-1\n");
}

TEST_F(SignInKitTest, ASignInHandsTheUserToTheHandlerWhichStaysKept) {
  Outcomes outcomes;
  auto helper = TovelAppleSignInKit::instance();
  const std::vector<platform::ASAuthorizationScope> scopes = {platform::ASAuthorizationScopeFullName,
                                                              platform::ASAuthorizationScopeEmail};
  helper->startAuthorizationWithScopes(scopes, window_, outcomes.handler());
  // The start takes its scopes by value and moves from its own copy, so the local vector is still
  // whole for this comparison.
  EXPECT_EQ(helper->request()->requestedScopes(), scopes);
  EXPECT_EQ(helper->presentationWindow(), window_);
  EXPECT_EQ(outcomes.calls, 0) << "returns before any outcome";
  answer({Kind::SignIn});

  ASSERT_EQ(outcomes.users.size(), 1u);
  // Refers to the record itself, not to the vector's element, so it stays valid when the second
  // sign-in grows the vector.
  const UserInfo& user = *outcomes.users[0];
  const auto account = platform::AppleIDAccount::load();
  EXPECT_EQ(user.userId(), account->userForTeam("Q3HXM5WN9B"));
  EXPECT_EQ(user.email(), "appleseed@example.com");
  EXPECT_EQ(user.displayName(), "John Appleseed");
  EXPECT_EQ(user.userDetectionStatus(), platform::ASUserDetectionStatusLikelyReal);
  ASSERT_TRUE(user.idToken());
  // A JSON Web Token has three parts joined by two dots.
  EXPECT_EQ(std::count(user.idToken()->begin(), user.idToken()->end(), '.'), 2) << *user.idToken();
  EXPECT_EQ(Session().lastPresentationAnchor(), window_);
  EXPECT_TRUE(helper->authorizationHandler());

  // A later sign-in of the same user: no e-mail, and a name without parts.
  helper->startAuthorizationWithScopes(scopes, window_, outcomes.handler());
  answer({Kind::SignIn});
  ASSERT_EQ(outcomes.users.size(), 2u);
  EXPECT_EQ(outcomes.users[1]->userId(), user.userId());
  // The two absences look different. The missing e-mail is passed on as an absent optional, while
  // a missing name is formatted from empty components and gives an empty text that is present.
  EXPECT_FALSE(outcomes.users[1]->email());
  EXPECT_EQ(outcomes.users[1]->displayName(), "");
}

TEST_F(SignInKitTest, TheLatestStartTakesEveryCompletionThatArrivesAfterIt) {
  Outcomes first, second;
  auto firstWindow = std::make_shared<platform::UIWindow>();
  auto helper = TovelAppleSignInKit::instance();
  // Two starts before any completion: both sheets go up over the second window.
  helper->startAuthorizationWithScopes({}, firstWindow, first.handler());
  // Replaces the kept handler and window before the loop has run, so by the time the sheets ask
  // for their anchor the first window is already forgotten.
  helper->startAuthorizationWithScopes({}, window_, second.handler());
  ASSERT_TRUE(settle());
  EXPECT_EQ(Session().waitingSheetCount(), 2u);
  EXPECT_EQ(Session().lastPresentationAnchor(), window_);
  answer({Kind::Cancel});
  answer({Kind::SignIn});
  // Both completions look up the handler when they arrive, not when their sheet was started, so
  // the second one gets the cancel and the user and the first gets nothing.
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.errors, std::vector<std::int64_t>{platform::ASAuthorizationErrorCanceled});
  EXPECT_EQ(second.users.size(), 1u);

  // A sheet of an earlier start answered after a later start.
  Outcomes third;
  helper->startAuthorizationWithScopes({}, window_, second.handler());
  ASSERT_TRUE(settle());
  helper->startAuthorizationWithScopes({}, window_, third.handler());
  answer({Kind::Fail, platform::ASAuthorizationErrorFailed});
  answer({Kind::Fail, platform::ASAuthorizationErrorUnknown});
  EXPECT_EQ(third.errors, (std::vector<std::int64_t>{platform::ASAuthorizationErrorFailed,
                                                      platform::ASAuthorizationErrorUnknown}));
  // Still the cancel and the sign-in from above: the sheet started with this handler reported to
  // the third.
  EXPECT_EQ(second.calls, 2);
}

TEST_F(SignInKitTest, ACompletionWithoutAHandlerIsDropped) {
  auto helper = TovelAppleSignInKit::instance();
  // A null handler does not stop the start. The sheet goes up and is answered, and the completion
  // returns at the check for an empty handler; calling an empty std::function would throw.
  helper->startAuthorizationWithScopes({}, window_, nullptr);
  answer({Kind::SignIn});
  helper->startAuthorizationWithScopes({}, window_, nullptr);
  answer({Kind::Cancel});
  EXPECT_FALSE(helper->authorizationHandler());
  EXPECT_EQ(Session().waitingSheetCount(), 0u);
}

TEST_F(SignInKitTest, ATokenThatIsNotUTF8LeavesIdTokenAbsentAndItsPointerNull) {
  Outcomes outcomes;
  TovelAppleSignInKit::instance()->startAuthorizationWithScopes({}, window_, outcomes.handler());
  // 0xc3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xbf after it; 0x28 is not
  // one, so the whole token is refused, not just the bad part.
  answer({Kind::SignIn, 0, false, platform::Data{'e', 'y', 0xc3, 0x28, '.'}});
  ASSERT_EQ(outcomes.users.size(), 1u);
  EXPECT_FALSE(outcomes.users[0]->idToken());
  // Takes the texts made by convertToStruct, and must outlive the reads of the plain record below.
  platform::AutoreleasePool pool;
  const CLangUserInfo plain = outcomes.users[0]->convertToStruct();
  EXPECT_EQ(plain.idToken, nullptr);
  EXPECT_STREQ(plain.userId, outcomes.users[0]->userId()->c_str());
}

TEST(UserInfo, PlainRecordsOfAnEmptyUserAndTheEmptyRecord) {
  // The temporary record is gone after this line. No text is present, so nothing goes to a pool
  // and every pointer is null.
  const CLangUserInfo none = UserInfo().convertToStruct();
  EXPECT_EQ(none.userId, nullptr);
  EXPECT_EQ(none.email, nullptr);
  EXPECT_EQ(none.displayName, nullptr);
  EXPECT_EQ(none.idToken, nullptr);
  EXPECT_EQ(none.userDetectionStatus, 0);

  const CLangUserInfo empty = UserInfo::getEmptyStruct();
  ASSERT_NE(empty.userId, nullptr);
  EXPECT_STREQ(empty.userId, "");
  // Compares addresses, not texts: all four fields point at one static array, which is also why a
  // later call returns the same pointer.
  EXPECT_EQ(empty.email, empty.userId);
  EXPECT_EQ(empty.displayName, empty.userId);
  EXPECT_EQ(empty.idToken, empty.userId);
  // The empty record says 1, the platform's unknown status, whereas a fresh UserInfo converts to
  // 0.
  EXPECT_EQ(empty.userDetectionStatus, 1);
  EXPECT_EQ(UserInfo::getEmptyStruct().userId, empty.userId);
}

// The plain record's texts belong to the run loop's pool: still readable
// after the record is gone, until the turn ends. (Were they the record's own
// storage, AddressSanitizer would stop this test at the reads.)
TEST(UserInfo, ThePlainRecordsTextsOutliveTheRecordUntilTheRunLoopsTurnEnds) {
  std::string read;
  std::size_t heldInTheTurn = 0;
  RunLoop::main().post([&] {
    auto user = std::make_shared<UserInfo>();
    // At 47 characters the text is too long for a string's inline buffer in the common libraries,
    // so it lives on the heap and is freed with the record.
    user->setUserId(std::string("001739.") + std::string(40, 'a'));
    user->setEmail("player@example.com");
    user->setDisplayName("山田太郎");
    user->setIdToken(std::string(300, 't'));
    user->setUserDetectionStatus(2);
    const CLangUserInfo plain = user->convertToStruct();
    user.reset();
    // Heap reuse would show as garbage in these reads.
    auto churn = std::make_shared<UserInfo>();
    // Nearly the size of the freed user id, so the allocator is likely to hand out the same block.
    churn->setUserId(std::string(48, 'x'));
    // Copied into a string of the test, because the pointers end with this turn.
    read = std::string(plain.userId) + "|" + plain.email + "|" + plain.displayName + "|" +
           std::to_string(std::strlen(plain.idToken)) + "|" + std::to_string(plain.userDetectionStatus);
    heldInTheTurn = platform::AutoreleasePool::currentPoolCount();
  });
  RunLoop::main().runOnce();
  EXPECT_EQ(read, "001739." + std::string(40, 'a') + "|player@example.com|山田太郎|300|2");
  // One pooled copy for each of the four texts present; the second record is never converted and
  // adds none.
  EXPECT_EQ(heldInTheTurn, 4u);
}

TEST_F(SignInKitTest, CredentialStatesOfEachKindPassThroughUnchanged) {
  Outcomes outcomes;
  TovelAppleSignInKit::instance()->startAuthorizationWithScopes({}, window_, outcomes.handler());
  answer({Kind::SignIn});
  ASSERT_EQ(outcomes.users.size(), 1u);
  const std::string user = *outcomes.users[0]->userId();

  auto setState = [](platform::ASAuthorizationAppleIDProviderCredentialState state) {
    ASSERT_TRUE(platform::AppleIDAccount::update([&](platform::AppleIDAccount& account) {
      auto credential = account.credentialForApp("com.tovelgames.signin-kit-tests").value();
      credential.state = state;
      account.setCredentialForApp("com.tovelgames.signin-kit-tests", credential);
      return true;
    }));
  };
  EXPECT_EQ(stateOf(user).first, 1);
  EXPECT_EQ(stateOf("000001.someone-else.0001").first, 2);
  setState(platform::ASAuthorizationAppleIDProviderCredentialTransferred);
  EXPECT_EQ(stateOf(user).first, 3);
  setState(platform::ASAuthorizationAppleIDProviderCredentialRevoked);
  const auto [state, error] = stateOf(user);
  // Zero is a real answer, revoked, and comes without an error, so it must not be read as a
  // missing state.
  EXPECT_EQ(state, 0);
  EXPECT_EQ(error, nullptr);

  // The platform's error comes through as it is.
  test_support::WriteFile(platform::AppleIDAccount::filePath(), "[]");
  const auto [damagedState, damagedError] = stateOf(user);
  // The same number as for an unknown user above; only the error tells the two apart.
  EXPECT_EQ(damagedState, 2);
  ASSERT_TRUE(damagedError);
  EXPECT_EQ(damagedError->domain(), platform::ASAuthorizationErrorDomain);
  EXPECT_EQ(damagedError->code(), platform::ASAuthorizationErrorUnknown);

  // Without a handler the platform is still asked; its answer is dropped.
  const auto answered = Session().answeredCredentialStateCount();
  TovelAppleSignInKit::instance()->getCredentialState(user, nullptr);
  // With no handler to record the answer, the rising count is the only sign that the question was
  // asked.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return Session().answeredCredentialStateCount() > answered; }, 10));
}

TEST_F(SignInKitTest, OneRevocationHandlerPerHelperThatOutlivesTheHelper) {
  Outcomes outcomes;
  // The sign-in gives the app a credential, which revokeCredential below then revokes.
  TovelAppleSignInKit::instance()->startAuthorizationWithScopes({}, window_, outcomes.handler());
  answer({Kind::SignIn});
  std::vector<std::string> calls;
  auto helper = TovelAppleSignInKit::instance();
  helper->removeObserverForAppleSignInAccessRevokeNotification();  // nothing registered: nothing happens
  helper->addObserverForAppleSignInAccessRevokeNotification([&] { calls.push_back("first"); });
  // Adding removes the earlier observer first, so one revocation yields "second" alone and not
  // both.
  helper->addObserverForAppleSignInAccessRevokeNotification([&] { calls.push_back("second"); });
  EXPECT_TRUE(helper->accessRevokedObserver());
  EXPECT_TRUE(Session().revokeCredential());
  EXPECT_EQ(calls, std::vector<std::string>{"second"});

  helper->removeObserverForAppleSignInAccessRevokeNotification();
  EXPECT_FALSE(helper->accessRevokedObserver());
  platform::NotificationCenter::defaultCenter().postNotificationName(
      platform::ASAuthorizationAppleIDProviderCredentialRevokedNotification);
  EXPECT_EQ(calls.size(), 1u);

  // Registered, then the helper revoked: the handler stays with the platform.
  helper->addObserverForAppleSignInAccessRevokeNotification([&] { calls.push_back("after revoke"); });
  // Kept because the token is lost with the helper, and the observer can be removed only through
  // it.
  auto token = helper->accessRevokedObserver();
  // The slot and this local both own the helper, so both must let go before it is destroyed.
  helper.reset();
  TovelAppleSignInKit::revokeHelper();
  // The observer was registered for no particular sender, so a post that names one reaches it as
  // well.
  platform::NotificationCenter::defaultCenter().postNotificationName(
      platform::ASAuthorizationAppleIDProviderCredentialRevokedNotification, this);
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "after revoke"}));
  EXPECT_FALSE(TovelAppleSignInKit::instance()->accessRevokedObserver());
  // TearDown cannot do this, as the new helper holds no token, and the handler refers to the local
  // calls vector.
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
