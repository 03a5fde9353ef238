// What a launch leaves on disk is its user's alone: the request file and its
// log, the preferences, the keychain, the vendor identifiers and every folder
// they live in, also under a umask that would let anyone read them. They hold
// the API key (in the stored paths and in the sender-id key) and the push
// token.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <test_support/support.h>

#include <filesystem>
#include <map>
#include <string>

#include "scenario_support.h"

namespace {

using test_support::ScenarioTest;

// Every file and folder under the root, by its path below it, with its mode.
std::map<std::string, unsigned> Modes(const std::string& root) {
  std::map<std::string, unsigned> modes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    modes[std::filesystem::relative(entry.path(), root).string()] = info.st_mode & 07777;
  }
  return modes;
}

class PrivateFilesScenarios : public ScenarioTest {};

TEST_F(PrivateFilesScenarios, EveryFileALaunchMakesIsTheOwnersAloneWhateverTheUmask) {
  // Under a umask that takes nothing off, set in the launch alone. Killed
  // with its reports stored, so that the log and its index are still there
  // beside the request file.
  const auto run = test_support::RunProcess(
      "/bin/sh", {"-c", "umask 000 && exec \"$0\"", HOST_SCRIPT_PATH}, LaunchEnvironment(),
      "set-api-key key-1 1\ndisable-network\nstart-session\npush-token 0AFF\nsend-event e\nprint device-id\nabort\n");
  ASSERT_NE(run.value("device-id"), "") << run.err;
  const std::string root = dir_ / installation_;
  const auto modes = Modes(root);
  // The files that hold the key, the token and the identifiers are there.
  for (const char* file : {"app/Documents/tovelgameseventsdk.db", "app/Documents/tovelgameseventsdk.db-wal",
                           "app/Library/Preferences/com.example.game.plist", "device/vendor-identifiers.plist"}) {
    EXPECT_TRUE(modes.count(file)) << file << " was not made";
  }
  for (const auto& [path, mode] : modes) {
    const bool folder = std::filesystem::is_directory(root + "/" + path);
    EXPECT_EQ(mode, folder ? 0700u : 0600u) << path << " has mode " << std::oct << mode;
  }
}

}  // namespace
