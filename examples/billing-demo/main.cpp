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

#include <cstdio>
#include <string>
#include <vector>

#include "story_runner.h"

int main(int argc, char** argv) {
  story_runner::Demo demo("billing-demo", argc, argv);
  if (!demo.ready()) return demo.status();
  ::unsetenv("PLATFORM_STORE_CONFIGURATION");
  std::printf("The billing kit in the example game, over the store stand-in with the catalogue %s/Products.storekit\n",
              demo.bundle().c_str());

  // What each launch must show, in the game's own words.
  const std::vector<std::vector<std::string>> expected = {
      {"shop open: Tovel Billing Kit initialized successfully.", "com.tovelgames.gems500: 500 Gems for 4.99 USD",
       "purchase approved", "payload player-7", "retry flag after #: false", "purchase cancelled: code 2",
       "error text \"1\""},
      {"shop open:", "delivered again, retry true", "retry flag after #: true", "consumed: YES",
       "unfinished transactions left in the store: 0"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::printf("\n== billing launch %zu\n", i + 1);
    std::fflush(stdout);
    const story_runner::Launch launch = demo.play("billing");
    if (launch.status != 0) demo.problem("launch " + std::to_string(i + 1) + " did not end well");
    for (const auto& text : expected[i]) {
      if (launch.output.find(text) == std::string::npos) {
        demo.problem("launch " + std::to_string(i + 1) + " did not show \"" + text + "\"");
      }
    }
  }

  return demo.finish("The billing story");
}
