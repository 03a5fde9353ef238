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
#include <cstdio>
#include <string>
#include <vector>

#include "story_runner.h"

int main(int argc, char** argv) {
  story_runner::Demo demo("signin-demo", argc, argv);
  if (!demo.ready()) return demo.status();
  std::printf("\n== The Apple sign-in kit in the example game, over the authentication services stand-in\n");
  std::fflush(stdout);

  // The game's own program, run as a new process with the folders above.
  const story_runner::Launch launch = demo.play("signin");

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
  if (launch.status != 0) demo.problem("the game did not end well");
  std::size_t from = 0;
  for (const auto& text : expected) {
    const std::size_t at = launch.output.find(text, from);
    if (at == std::string::npos) {
      demo.problem("the game did not show \"" + text + "\" (in order)");
      continue;
    }
    from = at + text.size();
  }

  return demo.finish("The sign-in story");
}
