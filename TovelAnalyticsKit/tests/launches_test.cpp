// Behaviour that spans launches: each tools/host-script run is one launch of
// the app over the same app folder.
#include <gtest/gtest.h>
#include <platform/foundation/plist.h>

#include <filesystem>
#include <regex>

#include "test_support.h"

using test_support::RunHostScript;

namespace {

class LaunchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bundle");
    ASSERT_TRUE(platform::WritePropertyListFile(
        dir_ / "bundle/Info.plist",
        platform::Dictionary{{"CFBundleIdentifier", "com.example.game"}, {"CFBundleVersion", "7"}},
        platform::PropertyListFormat::XML));
  }

  test_support::ProcessResult launch(const std::string& script) {
    auto result = RunHostScript({"PLATFORM_APP_CONTAINER=" + (dir_ / "app"), "PLATFORM_BUNDLE=" + (dir_ / "bundle"),
                                 "PLATFORM_DEVICE_HOME=" + (dir_ / "device")},
                                script);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }

  std::string legacyPath() { return dir_ / "app/Library/Application Support/PersistentValues"; }

  test_support::TempDir dir_;
};

}  // namespace

TEST_F(LaunchesTest, ConfigurationBeforeAndAfterTheAPIKey) {
  auto run = launch(
      "print run-mode\nprint sender-id\nprint session-id\nprint library-version\n"
      "set-api-key key-1 1 host-sender\nprint run-mode\nprint sender-id\n"
      "set-api-key key-1\nprint run-mode\n");
  const std::string lines = run.out;
  EXPECT_EQ(lines.substr(0, lines.find("library-version")), "run-mode=0\nsender-id=\nsession-id=\n");
  EXPECT_EQ(run.value("library-version"), "1.2.5");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines, m, std::regex("run-mode=1\nsender-id=([^\n]*)\nrun-mode=0\n")));
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("-?[0-9]{19}"))) << m[1];
}

TEST_F(LaunchesTest, SenderIdAndFirstRunAcrossLaunches) {
  auto first = launch("set-api-key key-1\nprint sender-id\nprint is-new-installation\nprint is-new-installation\n");
  ASSERT_TRUE(first.value("sender-id"));
  EXPECT_NE(first.out.find("is-new-installation=YES\nis-new-installation=NO\n"), std::string::npos) << first.out;

  auto second = launch("set-api-key key-1\nprint sender-id\nprint is-new-installation\nset-api-key key-2\nprint sender-id\n");
  const std::string senderId = *first.value("sender-id");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(second.out, m, std::regex("sender-id=(.*)\nis-new-installation=NO\nsender-id=(.*)\n")))
      << second.out;
  EXPECT_EQ(m[1], senderId) << "the same sender id in the next launch";
  EXPECT_NE(m[2], senderId) << "a second API key has a sender id of its own";

  // The values live in the app's preferences file, a binary property list.
  auto prefs = platform::PropertyListFromFile(dir_ / "app/Library/Preferences/com.example.game.plist");
  ASSERT_TRUE(prefs && prefs->isDictionary());
  EXPECT_EQ(prefs->asDictionary()->objectForKey("TovelSenderId.key-1"), platform::Value(*first.value("sender-id")));
  EXPECT_EQ(prefs->asDictionary()->objectForKey("TovelIsNewInstallation"), platform::Value(false));
}

TEST_F(LaunchesTest, UserIdAcrossLaunches) {
  launch("set-user-id 42\n");
  EXPECT_EQ(launch("print user-id\n").value("user-id"), "42");
  launch("set-user-id -5\n");
  EXPECT_EQ(launch("print user-id\nreset-user-id\nprint user-id\n").out, "user-id=-5\nuser-id=0\n");
  EXPECT_EQ(launch("print user-id\n").value("user-id"), "0");
}

TEST_F(LaunchesTest, AnAPIKeyThePreferencesCannotHoldLosesNoOtherState) {
  for (const std::string& key : {std::string("K\xFF\xFE"), std::string("K\0x", 3)}) {
    SCOPED_TRACE(testing::PrintToString(key));
    std::filesystem::remove_all(dir_ / "app");
    std::filesystem::remove_all(dir_ / "device");
    auto first = launch("set-api-key " + key + " 1\nprint sender-id\n" +
                        "set-api-key key-1 1\nprint sender-id\nset-user-id 42\nprint is-new-installation\n");
    EXPECT_NE(first.err.find("UserDefaults: refused a key"), std::string::npos) << first.err;
    const auto ids = first.out.substr(0, first.out.find("is-new"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ids, m, std::regex("sender-id=(.*)\nsender-id=(.*)\n"))) << first.out;
    EXPECT_EQ(first.value("is-new-installation"), "YES");

    // The next launch finds the good key's sender id, the user id and the
    // first-run mark that the first one wrote after the bad key.
    auto second = launch("set-api-key key-1 1\nprint sender-id\nprint user-id\nprint is-new-installation\n");
    EXPECT_EQ(second.value("sender-id"), m[2].str());
    EXPECT_EQ(second.value("user-id"), "42");
    EXPECT_EQ(second.value("is-new-installation"), "NO");
  }
}

TEST_F(LaunchesTest, LegacyValuesAreTakenOverAndKept) {
  std::filesystem::create_directories(std::filesystem::path(legacyPath()).parent_path());
  ASSERT_TRUE(platform::WritePropertyListFile(
      legacyPath(),
      platform::Dictionary{{"com.legacysdk.lib.SENDER_ID.old-key", "777000111"}, {"KT_FIRST_SDK_RUN_KEY", true}},
      platform::PropertyListFormat::Binary));
  auto first = launch("set-api-key key-1\nprint sender-id\nprint is-new-installation\n");
  EXPECT_EQ(first.value("sender-id"), "777000111");
  EXPECT_EQ(first.value("is-new-installation"), "NO");

  std::filesystem::remove(legacyPath());
  EXPECT_EQ(launch("set-api-key key-1\nprint sender-id\n").value("sender-id"), "777000111");
}

TEST_F(LaunchesTest, ADamagedPreferencesFileIsKeptAsideAndTheAppStarts) {
  test_support::WriteFile(dir_ / "app/Library/Preferences/com.example.game.plist", "not a property list");
  auto run = launch("set-api-key key-1\nprint is-new-installation\n");
  EXPECT_EQ(run.value("is-new-installation"), "YES");
  bool keptAside = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "app/Library/Preferences")) {
    keptAside |= entry.path().filename().string().find("damaged") != std::string::npos;
  }
  EXPECT_TRUE(keptAside);
}

TEST_F(LaunchesTest, ScriptErrorsStopWithAMessage) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"no-such-command\n", "unknown command"},
      {"set-user-id many\n", "not an integer"},
      {"print nothing-like-this\n", "unknown value"},
      {"set-api-key\n", "wrong number of arguments"},
  };
  for (const auto& c : cases) {
    auto run = RunHostScript({"PLATFORM_APP_CONTAINER=" + (dir_ / "app"), "PLATFORM_BUNDLE=" + (dir_ / "bundle")},
                             std::string("print library-version\n") + c.script + "print run-mode\n");
    EXPECT_NE(run.exitCode, 0) << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "library-version=1.2.5\n") << "commands after the failing one do not run";
  }
}
