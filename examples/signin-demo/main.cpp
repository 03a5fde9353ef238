// signin-demo: the Apple sign-in kit's demo. It runs the example host game's
// sign-in story on a new device and app folder: a cancelled sheet, a sign-in
// with the user record and its plain record, the credential state, and a
// revocation that reaches the game's handler.
//
//   signin-demo [--keep]
//
//   --keep   keep the demo's folder (app and device folders: the device's
//            Apple ID account, its signing key and its published key set)
//
// host-game is found beside this program, the game's bundle in
// ../bundles/host-game.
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

int main(int argc, char** argv) {
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") != 0) {
      std::fprintf(stderr, "usage: signin-demo [--keep]\n");
      return 2;
    }
    keep = true;
  }
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string programs = error ? std::string(".") : self.parent_path().string();
  std::string folder = (std::filesystem::temp_directory_path() / "signin-demo-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    std::perror("signin-demo: cannot make its folder");
    return 1;
  }
  ::setenv("PLATFORM_APP_CONTAINER", (folder + "/app").c_str(), 1);
  ::setenv("PLATFORM_DEVICE_HOME", (folder + "/device").c_str(), 1);
  ::setenv("PLATFORM_BUNDLE", (programs + "/../bundles/host-game").c_str(), 1);
  std::printf("\n== The Apple sign-in kit in the example game, over the authentication services stand-in\n");
  std::fflush(stdout);

  // The game's own program, run as a new process with the folders above.
  std::string output;
  int status = -1;
  const std::string command = "'" + programs + "/host-game' signin 2>&1";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
      output += line;
      std::fputs(line, stdout);
      std::fflush(stdout);
    }
    status = ::pclose(pipe);
  }

  // What the story must show, in the game's own words and in this order.
  const std::vector<std::string> expected = {
      "no player remembered yet",
      "sign-in ended with the platform's error com.apple.AuthenticationServices.AuthorizationError 1001",
      "user record: userId ",
      "email appleseed@example.com, displayName John Appleseed, userDetectionStatus 2",
      "plain record: userId ",
      "idToken eyJ",
      "credential state: authorized",
      "revocation reached the game's handler: signing the player out",
      "signed in: no",
      "credential state: revoked",
  };
  std::vector<std::string> problems;
  if (status != 0) problems.push_back("the game did not end well");
  std::size_t from = 0;
  for (const auto& text : expected) {
    const std::size_t at = output.find(text, from);
    if (at == std::string::npos) {
      problems.push_back("the game did not show \"" + text + "\" (in order)");
      continue;
    }
    from = at + text.size();
  }

  if (keep) {
    std::printf("\nkept the demo's folder: %s\n", folder.c_str());
  } else {
    std::filesystem::remove_all(folder, error);
  }
  if (!problems.empty()) {
    std::printf("\nThe sign-in story did not go as expected:\n");
    for (const auto& problem : problems) std::printf("  %s\n", problem.c_str());
    return 1;
  }
  std::printf("\nThe sign-in story went as expected.\n");
  return 0;
}
