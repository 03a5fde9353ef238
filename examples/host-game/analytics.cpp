// The example host game's analytics story: how a game uses the analytics kit.
//
// The game keeps its own save data in the user defaults; from it, it knows
// whether the player opens it for the first time. Run it twice against one
// app folder (PLATFORM_APP_CONTAINER) and it plays two launches:
//
//   first launch   the session starts, the player plays (two host events),
//                  the system hands over the push token, the game goes to the
//                  background briefly and then for 200 seconds (longer than
//                  the kit's 180-second limit, so the kit ends that session
//                  and starts a new one on the return), and then the game
//                  plays on until the process is killed, as a crash would end
//                  it: no stopSession, so the session stays open.
//   later launches the session starts (the kit first closes the one left
//                  open), the device goes offline for a while (the events
//                  made meanwhile wait in the kit's request file and go out
//                  once the network is back), and the player quits
//                  (stopSession).
//
// Time in the game is the process clock's: `./run demo` runs it 20 times
// faster than real time (PLATFORM_CLOCK_RATE), so 200 seconds in the
// background take 10. Each step prints a short "game: ..." line.
#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

#include <platform/foundation/application.h>
#include <platform/foundation/runloop.h>
#include <platform/foundation/user_defaults.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "story.h"

namespace {

using host_game::Say;

// The game's own save data: how many times the player opened the game.
constexpr char kLaunchCountKey[] = "HostGameLaunchCount";

// The game runs its main loop for that long: the kit's timers (heartbeat,
// delivery) and its network completions run meanwhile.
void Play(double seconds) { platform::RunLoop::main().runFor(seconds); }

// The system's side of the app's life cycle. On a device these notifications
// come by themselves; here the game posts them as the system would.
platform::Application& System() { return platform::Application::shared(); }

void FirstLaunch() {
  Say("first launch: TovelAPI::startSession()");
  TovelAPI::startSession();
  System().becomeActive();  // the app is on screen
  Play(5);

  Say("level 1 starts: TovelAPI::sendEvent(\"level_start\", {level: 1, mode: story})");
  TovelAPI::sendEvent("level_start", platform::Dictionary{{"level", 1}, {"mode", "story"}});
  Play(20);

  // The helper object takes fixed slots; a slot of nothing is left out, and
  // "data" goes out Base64-encoded.
  Say("the player buys coins: analyticsHelper()->sendCustomEvent(\"shop_purchase\", l 1, v 250, "
      "st1 coins, st2 pack_small, data {\"sku\":\"coins_250\"})");
  TovelAnalyticsKit::analyticsHelper()->sendCustomEvent("shop_purchase", 1, 250, "coins", "pack_small", std::nullopt,
                                                        R"({"sku":"coins_250"})");
  Play(5);

  // The kit stores the token and sends a device report when it changed.
  Say("the system hands over the push token: TovelAPI::didRegisterForRemoteNotificationsWithDeviceToken(8 bytes)");
  TovelAPI::didRegisterForRemoteNotificationsWithDeviceToken(
      platform::Data{0xC0, 0xFF, 0xEE, 0x00, 0x12, 0x34, 0xAB, 0xCD});
  Play(5);

  Say("a call comes in: the app goes to the background for 20 s");
  System().resignActive();
  Play(20);
  System().becomeActive();
  Say("back within 180 s: the same session goes on");
  Play(10);

  Say("the player leaves the app in the background for 200 s");
  System().resignActive();
  Play(200);
  System().becomeActive();
  Say("back after 200 s: the kit ended that session by its 180 s limit and starts a new one");
  Play(5);

  // A crash or the system's kill gives the game no chance to stop the
  // session; the kit closes it at the next launch.
  Say("playing on until the process is killed (no stopSession)");
  Play(3600);
  Say("not killed after an hour of play; ending without stopSession");
}

void LaterLaunch(long long launch) {
  Say("launch " + std::to_string(launch) + ": TovelAPI::startSession() (the kit closes the session left open)");
  TovelAPI::startSession();
  System().becomeActive();
  Play(10);

  // Reports made while delivery is off wait in the request file. A delivery
  // pass that the kit had already scheduled (it follows each 1-second tick
  // by 0.1 s) still runs, so the game plays a moment before the events.
  Say("the player goes offline: TovelAPI::disableNetwork()");
  TovelAPI::disableNetwork();
  Play(1);
  TovelAPI::sendEvent("level_start", platform::Dictionary{{"level", 2}, {"mode", "story"}});
  TovelAPI::sendEvent("level_complete", platform::Dictionary{{"level", 2}, {"stars", 3}});
  TovelAnalyticsKit::analyticsHelper()->sendCustomEvent("ad_skipped", std::nullopt, std::nullopt, "interstitial",
                                                        std::nullopt, std::nullopt, std::nullopt);
  Play(5);
  Say("three events made offline: level_start, level_complete, ad_skipped; they wait in the request file");
  Play(10);

  Say("the network is back: TovelAPI::enableNetwork()");
  TovelAPI::enableNetwork();
  Play(30);

  // The stop report is stored now and goes out when delivery runs again,
  // at the next launch.
  Say("the player quits: TovelAPI::stopSession()");
  TovelAPI::stopSession();
}

int PlayAnalytics() {
  // The facade already exists: the library made it when it was loaded. Run
  // mode 1 reports to the test host that the bundle's Info.plist names.
  const char* key = std::getenv("HOST_GAME_API_KEY");
  TovelAPI::setAPIKey(key && *key ? key : "demo-api-key", 1);

  auto& saved = platform::UserDefaults::standard();
  const long long launch = saved.integerForKey(kLaunchCountKey) + 1;
  saved.setInteger(launch, kLaunchCountKey);
  saved.synchronize();

  // The sender id stays the same across launches, and so does the device id,
  // which the maker's apps share through the keychain.
  Say("sender id " + TovelAPI::senderId().value_or("(none)") + ", device id " +
      TovelAnalyticsKit::deviceInfoHelper()->getUniqueDeviceIdentifier().value_or("(none)") + ", kit " +
      TovelAPI::libraryVersion());

  if (launch == 1) {
    FirstLaunch();
  } else {
    LaterLaunch(launch);
  }
  return 0;
}

const host_game::Story kAnalytics("analytics", PlayAnalytics);

}  // namespace
