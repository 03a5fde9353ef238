// What spans launches and apps, through tools/host-script run as real
// processes: each run is one launch of a game, and the device folder (its
// Apple ID account, its signing key) is shared by every app of the device.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/authservices/apple_id_account.h>

#include <test_support/early_folders.h>
#include <test_support/support.h>

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

// The printed lines of the kit's handlers, in order.
std::vector<std::string> SignInLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.rfind("signin.", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// One field ("userId", "email", …) of a printed signin.user line.
std::string Field(const std::string& userLine, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = userLine.find(key);
  if (at == std::string::npos) return "<none>";
  at += key.size();
  return userLine.substr(at, userLine.find(';', at) - at);
}

class SignInLaunches : public ::testing::Test {
 protected:
  // The bundle folder of an app of the team.
  std::string app(const std::string& bundleIdentifier, const std::string& team) {
    const std::string bundle = folder_ / ("bundles/" + bundleIdentifier);
    WriteFile(bundle + "/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "  <key>CFBundleIdentifier</key><string>" + bundleIdentifier + "</string>\n"
              "  <key>TeamIdentifier</key><string>" + team + "</string>\n</dict>\n</plist>\n");
    return bundle;
  }
  test_support::ProcessResult launch(const std::string& bundle, const std::string& script) {
    const std::string container = folder_ / ("apps/" + std::filesystem::path(bundle).filename().string());
    auto run = test_support::RunProcess(
        HOST_SCRIPT_PATH, {},
        {"PLATFORM_APP_CONTAINER=" + container, "PLATFORM_DEVICE_HOME=" + (folder_ / "device"),
         "PLATFORM_BUNDLE=" + bundle, "PLATFORM_CLOCK=virtual", "PLATFORM_CLOCK_START=1800000000"},
        script);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
  }
  std::string accountFile() const { return folder_ / "device/apple-id-account.json"; }

  test_support::TempDir folder_;
};

TEST_F(SignInLaunches, TwoAppsOfOneTeamSeeOneUserAndAnotherTeamAnother) {
  const std::string game = app("com.tovelgames.hostgame", "Q3HXM5WN9B");
  const std::string puzzle = app("com.tovelgames.puzzle", "Q3HXM5WN9B");
  const std::string other = app("com.example.other", "ZZZ9999999");
  const std::string signIn = "signin-answer sign-in\nsignin-start full-name email\n";

  const auto first = SignInLines(launch(game, signIn).out);
  const auto second = SignInLines(launch(puzzle, signIn + signIn).out);
  const auto third = SignInLines(launch(other, "signin-answer sign-in private-email\nsignin-start email\n").out);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  ASSERT_EQ(third.size(), 1u);
  const std::string user = Field(first[0], "signin.user=userId");
  EXPECT_FALSE(user.empty());
  EXPECT_EQ(first[0], "signin.user=userId=" + user + ";email=appleseed@example.com;displayName=John Appleseed;idToken=" +
                          Field(first[0], "idToken") + ";status=2");
  // The other app of the team: the same user, its own first authorization
  // with name and e-mail, then neither.
  EXPECT_EQ(Field(second[0], "signin.user=userId"), user);
  EXPECT_EQ(Field(second[0], "email"), "appleseed@example.com");
  EXPECT_EQ(Field(second[1], "signin.user=userId"), user);
  EXPECT_EQ(Field(second[1], "email"), "");
  EXPECT_EQ(Field(second[1], "displayName"), "");
  // Another team: another user, and the private relay address it asked for.
  EXPECT_NE(Field(third[0], "signin.user=userId"), user);
  EXPECT_NE(Field(third[0], "email").find("@privaterelay.appleid.com"), std::string::npos) << third[0];

  // Each app's credential state holds for its own user only.
  EXPECT_EQ(SignInLines(launch(puzzle, "signin-state " + user + "\n").out),
            std::vector<std::string>{"signin.state=1"});
  EXPECT_EQ(SignInLines(launch(other, "signin-state " + user + "\n").out),
            std::vector<std::string>{"signin.state=2"});
}

TEST_F(SignInLaunches, ARevocationBetweenLaunchesShowsInTheStateAndOneWhileRunningReachesTheHandler) {
  const std::string game = app("com.tovelgames.hostgame", "Q3HXM5WN9B");
  const auto first = SignInLines(launch(game, "signin-answer sign-in\nsignin-start\n").out);
  ASSERT_EQ(first.size(), 1u);
  const std::string user = Field(first[0], "signin.user=userId");

  // The player stops using the Apple ID with the game in the device's
  // Settings while the game is not running.
  auto account = platform::AppleIDAccount::fromJSON(ReadFile(accountFile()).value_or(""));
  ASSERT_TRUE(account);
  auto credential = account->credentialForApp("com.tovelgames.hostgame").value();
  credential.state = platform::ASAuthorizationAppleIDProviderCredentialRevoked;
  account->setCredentialForApp("com.tovelgames.hostgame", credential);
  WriteFile(accountFile(), account->toJSON());

  // Nothing is posted for it; the next launch learns it from the state.
  EXPECT_EQ(SignInLines(launch(game, "signin-observe\nbecome-active\nsignin-state " + user + "\n").out),
            std::vector<std::string>{"signin.state=0"});

  // Signed in again, then revoked while the game runs: the handler hears it,
  // and a removed handler does not.
  const auto again = SignInLines(launch(game,
                                        "signin-answer sign-in\nsignin-start email\nsignin-observe\nsignin-revoke\n"
                                        "signin-state " + user + "\n")
                                     .out);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(Field(again[0], "signin.user=userId"), user);
  EXPECT_EQ(Field(again[0], "email"), "appleseed@example.com") << "a new first authorization";
  EXPECT_EQ(again[1], "signin.revoked=");
  EXPECT_EQ(again[2], "signin.state=0");
}

TEST_F(SignInLaunches, ADeviceWithoutTheFrameworkRunsNoHandler) {
  const std::string game = app("com.tovelgames.hostgame", "Q3HXM5WN9B");
  WriteFile(folder_ / "device/device.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "  <key>AuthenticationServicesAvailable</key><false/>\n</dict>\n</plist>\n");
  const auto run = launch(game,
                          "signin-answer sign-in\nsignin-start full-name email\nsignin-state 000001.a.0001\n"
                          "signin-observe\nsignin-revoke\nbecome-active\n");
  EXPECT_EQ(SignInLines(run.out), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(accountFile()));
}

TEST_F(SignInLaunches, ScriptedAnswersComeFromTheDeviceFolderAndBadCommandsAreRefused) {
  const std::string game = app("com.tovelgames.hostgame", "Q3HXM5WN9B");
  WriteFile(folder_ / "device/sign-in-sheet-answers.json",
            R"({"answers": [{"answer": "cancel"}, {"answer": "fail", "code": 1004}]})");
  EXPECT_EQ(SignInLines(launch(game, "signin-start\nsignin-start\n").out),
            (std::vector<std::string>{"signin.error=1001", "signin.error=1004"}));

  for (const char* bad : {"signin-answer maybe\n", "signin-answer fail\n", "signin-start phone\n", "signin-state\n"}) {
    const auto run = test_support::RunProcess(HOST_SCRIPT_PATH, {},
                                              {"PLATFORM_APP_CONTAINER=" + (folder_ / "apps/bad"),
                                               "PLATFORM_DEVICE_HOME=" + (folder_ / "device"),
                                               "PLATFORM_BUNDLE=" + game},
                                              bad);
    EXPECT_EQ(run.exitCode, 1) << bad;
    EXPECT_NE(run.err.find("line 1"), std::string::npos) << run.err;
  }
}

}  // namespace
