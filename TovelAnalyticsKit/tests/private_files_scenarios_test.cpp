// What a launch leaves on disk is its user's alone: the request file and its
// log, the preferences, the keychain, the vendor identifiers and every folder
// they live in, also under a umask that would let anyone read them. They hold
// the API key (in the stored paths and in the sender-id key) and the push
// token.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "scenario_support.h"

namespace {

using testing_support::ScenarioTest;

// The umask of this process for one scope; launches started meanwhile take it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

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
  {
    ScopedUmask permissive(0);
    // Killed with its reports stored, so that the log and its index are
    // still there beside the request file.
    const auto run = LaunchAnyExit(
        "set-api-key key-1 1\ndisable-network\nstart-session\npush-token 0AFF\nsend-event e\n"
        "print device-id\nabort\n");
    ASSERT_NE(run.value("device-id"), "") << run.err;
  }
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
