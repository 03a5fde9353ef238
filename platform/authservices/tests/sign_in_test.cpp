// Authorizations through the controller and the sheet's scripted answers,
// the credential they hand over and its identity token.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include <platform/foundation/clock.h>
#include <platform/foundation/json.h>

#include <test_support/support.h>

#include "authservices_fixture.h"

namespace platform::authservices_test {
namespace {

using Kind = SheetAnswer::Kind;
using test_support::ReadFile;
using test_support::WriteFile;

constexpr double kNow = 1798729200;

std::string TeamUser() {
  auto account = AppleIDAccount::load();
  return account ? account->userForTeam(kTeam).value_or("") : "";
}

std::string Token(const ASAuthorizationAppleIDCredential& credential) {
  const Data& bytes = credential.identityToken().value();
  return std::string(bytes.begin(), bytes.end());
}

class SignInTest : public AuthServicesTest {
 protected:
  std::shared_ptr<Recorder> signIn(std::vector<ASAuthorizationScope> scopes, SheetAnswer answer = {},
                                   std::optional<std::string> nonce = std::nullopt) {
    session().enqueueAnswer(std::move(answer));
    auto recorder = std::make_shared<Recorder>();
    Authorize(recorder, std::move(scopes), std::move(nonce));
    return recorder;
  }
};

TEST_F(SignInTest, NameAndEmailGoOnlyToTheFirstAuthorizationAndOnlyForTheScopesAskedFor) {
  auto first = signIn({ASAuthorizationScopeFullName, ASAuthorizationScopeEmail});
  EXPECT_EQ(first->calls, (std::vector<std::string>{"anchor", "authorization"}));
  EXPECT_TRUE(first->allOnMain);
  EXPECT_EQ(session().lastPresentationAnchor(), first->window);
  ASSERT_TRUE(first->credential);
  const std::string user = first->credential->user();
  EXPECT_EQ(user, TeamUser());
  EXPECT_FALSE(user.empty());
  EXPECT_EQ(first->credential->email(), "appleseed@example.com");
  ASSERT_TRUE(first->credential->fullName());
  EXPECT_EQ(first->credential->fullName()->givenName, "John");
  EXPECT_EQ(first->credential->fullName()->familyName, "Appleseed");
  EXPECT_EQ(first->credential->realUserStatus(), ASUserDetectionStatusLikelyReal);
  EXPECT_EQ(first->credential->authorizedScopes(),
            (std::vector<ASAuthorizationScope>{ASAuthorizationScopeFullName, ASAuthorizationScopeEmail}));

  // Later: the same user, a name without parts, no e-mail.
  auto again = signIn({ASAuthorizationScopeFullName, ASAuthorizationScopeEmail});
  ASSERT_TRUE(again->credential);
  EXPECT_EQ(again->credential->user(), user);
  EXPECT_FALSE(again->credential->email());
  ASSERT_TRUE(again->credential->fullName());
  EXPECT_FALSE(again->credential->fullName()->givenName);
  EXPECT_TRUE(again->credential->authorizedScopes().empty());

  // After a revocation the app is authorized anew and asks only for the e-mail.
  EXPECT_TRUE(session().revokeCredential());
  auto renewed = signIn({ASAuthorizationScopeEmail});
  ASSERT_TRUE(renewed->credential);
  EXPECT_EQ(renewed->credential->user(), user);
  EXPECT_EQ(renewed->credential->email(), "appleseed@example.com");
  EXPECT_FALSE(renewed->credential->fullName());

  // The account file is the device's own: mode 0600.
  struct stat info {};
  ASSERT_EQ(::stat(AppleIDAccount::filePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SignInTest, TheIdentityTokenVerifiesFromTheKeySetAloneAndCarriesTheClaimsAServerChecks) {
  clock::UseVirtualClock(kNow);
  auto recorder = signIn({ASAuthorizationScopeEmail}, {Kind::SignIn, 0, /*privateEmail=*/true}, "nonce-42");
  ASSERT_TRUE(recorder->credential);
  const std::string token = Token(*recorder->credential);
  const std::string keySet = ReadFile(IdentityTokenKeySetPath()).value_or("");
  std::string why;
  const auto claims = VerifiedClaims(token, keySet, &why);
  ASSERT_TRUE(claims) << why;
  const std::string relay = recorder->credential->email().value_or("");
  EXPECT_NE(relay.find("@privaterelay.appleid.com"), std::string::npos) << relay;
  const auto expected = JSONObjectWithData(R"({"iss": "https://appleid.apple.com", "aud": "com.tovelgames.signin-tests",
      "exp": 1798729800, "iat": 1798729200, "auth_time": 1798729200, "nonce": "nonce-42",
      "email_verified": true, "is_private_email": true, "real_user_status": 2})");
  for (const auto& [key, value] : *expected->asDictionary()) {
    EXPECT_EQ(claims->objectForKey(key), value) << key.description();
  }
  EXPECT_EQ(claims->objectForKey("sub").optionalString(), recorder->credential->user());
  EXPECT_EQ(claims->objectForKey("email").optionalString(), relay);

  // A later sign-in's token has no nonce when the request had none, and still
  // names the address the app was given.
  clock::SetVirtualNow(kNow + 3600);
  auto later = signIn({ASAuthorizationScopeEmail});
  const auto laterClaims = VerifiedClaims(Token(*later->credential), keySet, &why);
  ASSERT_TRUE(laterClaims) << why;
  EXPECT_FALSE(laterClaims->find("nonce"));
  EXPECT_EQ(laterClaims->objectForKey("email").optionalString(), relay);
  EXPECT_EQ(laterClaims->objectForKey("iat").int64Value(), kNow + 3600);

  // A changed payload, or another key set, does not verify.
  std::string tampered = token;
  tampered[tampered.find('.') + 5] ^= 1;
  EXPECT_FALSE(VerifiedClaims(tampered, keySet, &why));
  EXPECT_FALSE(VerifiedClaims(token, R"({"keys": []})", &why));
  clock::UseRealClock();
}

TEST_F(SignInTest, TheSheetsAnswersReachTheDelegateOnTheMainQueue) {
  struct Case {
    SheetAnswer answer;
    bool provideWindow;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {{Kind::Cancel}, true, {"anchor", "error 1001"}},
      {{Kind::Fail, 1004}, true, {"anchor", "error 1004"}},
      {{Kind::Fail, 1000}, true, {"anchor", "error 1000"}},
      // Without a window there is no sheet to answer: the answer stays.
      {{Kind::Cancel}, false, {"anchor", "error 1004"}},
  };
  for (const Case& c : cases) {
    session().clearAnswers();
    session().enqueueAnswer(c.answer);
    auto recorder = std::make_shared<Recorder>();
    recorder->provideWindow = c.provideWindow;
    Authorize(recorder, {ASAuthorizationScopeEmail});
    EXPECT_EQ(recorder->calls, c.calls);
    EXPECT_TRUE(recorder->allOnMain);
    EXPECT_EQ(recorder->error->domain(), ASAuthorizationErrorDomain);
  }
  EXPECT_EQ(session().enqueuedAnswerCount(), 1u);
}

TEST_F(SignInTest, SheetsWaitForAnswersInTheOrderTheyOpenedAndAGoneDelegateIsNotCalled) {
  auto first = std::make_shared<Recorder>();
  auto second = std::make_shared<Recorder>();
  auto gone = std::make_shared<Recorder>();
  std::weak_ptr<Recorder> goneWatch = gone;
  for (const auto& recorder : {first, second, gone}) Authorize(recorder, {});
  EXPECT_EQ(session().waitingSheetCount(), 3u);
  EXPECT_EQ(first->calls, std::vector<std::string>{"anchor"});

  session().enqueueAnswer({Kind::Cancel});
  session().enqueueAnswer({Kind::SignIn});
  gone.reset();
  session().enqueueAnswer({Kind::SignIn});
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(session().waitingSheetCount(), 0u);
  EXPECT_EQ(first->calls, (std::vector<std::string>{"anchor", "error 1001"}));
  EXPECT_EQ(second->calls, (std::vector<std::string>{"anchor", "authorization"}));
  EXPECT_TRUE(goneWatch.expired());
}

TEST_F(SignInTest, AnswersComeFromTheAnswersFileOneAtATimeAndADamagedFileIsLeftAlone) {
  const std::string path = AuthorizationTestSession::answersFilePath();
  const Data notUTF8{0xff, 0xfe, 0x41};
  WriteFile(path, SheetAnswersJSON({{Kind::SignIn, 0, false, notUTF8}, {Kind::Fail, 1004}}));
  auto recorder = std::make_shared<Recorder>();
  Authorize(recorder, {});
  ASSERT_TRUE(recorder->credential);
  EXPECT_EQ(recorder->credential->identityToken(), notUTF8);
  const std::vector<SheetAnswer> left = {{Kind::Fail, 1004}};
  EXPECT_EQ(ParseSheetAnswers(ReadFile(path).value_or("")), left);

  WriteFile(path, "{\"answers\": [{\"answer\": \"sign-in\"");
  auto waiting = std::make_shared<Recorder>();
  Authorize(waiting, {});
  EXPECT_EQ(session().waitingSheetCount(), 1u);
  EXPECT_EQ(ReadFile(path), "{\"answers\": [{\"answer\": \"sign-in\"");
  session().enqueueAnswer({Kind::Cancel});
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(waiting->calls, (std::vector<std::string>{"anchor", "error 1001"}));
}

TEST(SheetAnswers, TheFileFormReadsBackAndRefusesWhatIsNotAnAnswer) {
  const std::vector<SheetAnswer> answers = {
      {Kind::SignIn}, {Kind::SignIn, 0, true, Data{0x00, 0xff}}, {Kind::Cancel, 1001}, {Kind::Fail, 1000}};
  EXPECT_EQ(ParseSheetAnswers(SheetAnswersJSON(answers)), answers);
  for (const char* damaged : {"", "[]", "{}", R"({"answers": {}})", R"({"answers": [1]})",
                              R"({"answers": [{"answer": "maybe"}]})", R"({"answers": [{"answer": "fail"}]})",
                              R"({"answers": [{"answer": "fail", "code": "1000"}]})",
                              R"({"answers": [{"answer": "sign-in", "privateEmail": 1}]})",
                              R"({"answers": [{"answer": "sign-in", "identityToken": "!!"}]})"}) {
    std::string why;
    EXPECT_FALSE(ParseSheetAnswers(damaged, &why)) << damaged;
    EXPECT_FALSE(why.empty()) << damaged;
  }
}

TEST_F(SignInTest, ADamagedAccountOrSigningKeyFailsTheSignInAndIsKept) {
  const std::string damagedAccount = "{\"apps\": []}";
  WriteFile(AppleIDAccount::filePath(), damagedAccount);
  test_support::LogCapture log;
  auto recorder = signIn({});
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"anchor", "error 1000"}));
  EXPECT_EQ(ReadFile(AppleIDAccount::filePath()), damagedAccount);

  std::filesystem::remove(AppleIDAccount::filePath());
  signIn({});  // makes the key
  const std::string damagedKey = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  WriteFile(IdentityTokenSigningKeyPath(), damagedKey);
  const auto before = ReadFile(AppleIDAccount::filePath());
  recorder = signIn({ASAuthorizationScopeEmail});
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"anchor", "error 1000"}));
  EXPECT_EQ(ReadFile(IdentityTokenSigningKeyPath()), damagedKey);
  // Nothing was granted: the account is as before.
  EXPECT_EQ(ReadFile(AppleIDAccount::filePath()), before);
  EXPECT_FALSE(log.lines().empty());
  std::filesystem::remove(IdentityTokenSigningKeyPath());
}

}  // namespace
}  // namespace platform::authservices_test
