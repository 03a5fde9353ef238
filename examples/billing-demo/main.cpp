// billing-demo: the billing kit's demo. It runs the example host game's
// billing story twice on one new app folder: a first launch that queries the
// catalogue, buys 500 gems (approved) and shows the result's encoded string
// and what it decodes to, cancels a purchase, and closes without granting;
// then a relaunch in which the kit delivers that purchase again with retry
// true and the game consumes it.
//
//   billing-demo [--keep]
//
//   --keep   keep the demo's folder (app and device folders)
//
// host-game is found beside this program, the game's bundle (Info.plist and
// Products.storekit) in ../bundles/host-game.
//
// Exit status: 0 when the story went as expected, 1 when something is off
// (each reason on its own line), 2 for a bad command line.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string ProgramFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Launch {
  int status = -1;
  std::string output;
};

// One launch of the game's billing story, its lines shown as they come.
Launch Play(const std::string& game, int number) {
  std::printf("\n== billing launch %d\n", number);
  std::fflush(stdout);
  Launch launch;
  FILE* pipe = ::popen((Quoted(game) + " billing 2>&1").c_str(), "r");
  if (!pipe) return launch;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    launch.output += line;
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
  launch.status = ::pclose(pipe);
  return launch;
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: billing-demo [--keep]\n");
      return 2;
    }
  }
  const std::string programs = ProgramFolder();
  const std::string game = programs + "/host-game";
  const std::string bundle = programs + "/../bundles/host-game";
  std::string folder = (std::filesystem::temp_directory_path() / "billing-demo-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    std::perror("billing-demo: cannot make its folder");
    return 1;
  }
  ::setenv("PLATFORM_APP_CONTAINER", (folder + "/app").c_str(), 1);
  ::setenv("PLATFORM_DEVICE_HOME", (folder + "/device").c_str(), 1);
  ::setenv("PLATFORM_BUNDLE", bundle.c_str(), 1);
  ::unsetenv("PLATFORM_STORE_CONFIGURATION");
  std::printf("The billing kit in the example game, over the store stand-in with the catalogue %s/Products.storekit\n",
              bundle.c_str());

  // What each launch must show, in the game's own words.
  const std::vector<std::vector<std::string>> expected = {
      {"shop open: Tovel Billing Kit initialized successfully.", "com.tovelgames.gems500: 500 Gems for 4.99 USD",
       "purchase approved", "payload player-7", "retry flag after #: false", "purchase cancelled: code 2",
       "error text \"1\""},
      {"shop open:", "delivered again, retry true", "retry flag after #: true", "consumed: YES",
       "unfinished transactions left in the store: 0"},
  };
  std::vector<std::string> problems;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Launch launch = Play(game, static_cast<int>(i + 1));
    if (launch.status != 0) problems.push_back("launch " + std::to_string(i + 1) + " did not end well");
    for (const auto& text : expected[i]) {
      if (launch.output.find(text) == std::string::npos) {
        problems.push_back("launch " + std::to_string(i + 1) + " did not show \"" + text + "\"");
      }
    }
  }

  if (keep) {
    std::printf("\nkept the demo's folder: %s\n", folder.c_str());
  } else {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  if (!problems.empty()) {
    std::printf("\nThe billing story did not go as expected:\n");
    for (const auto& problem : problems) std::printf("  %s\n", problem.c_str());
    return 1;
  }
  std::printf("\nThe billing story went as expected.\n");
  return 0;
}
