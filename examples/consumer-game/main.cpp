// A small game that uses the installed kits: it starts an analytics session,
// sends one event and plays on (runs the main run loop, as a game's frame
// loop would) until the kit has delivered every report, and it takes the
// billing and sign-in kits' helpers. It exits 0 when everything went out.
//
//   consumer-game LINKED_BY    LINKED_BY names how the game was linked; it is
//                              sent with the event ("cmake", "pkg-config")
#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <TovelAppleSignInKit/TovelAppleSignInKit.h>
#include <TovelBillingKit/TovelBillingKit.h>

#include <platform/foundation/application.h>
#include <platform/foundation/runloop.h>

#include <cstdio>
#include <string>

namespace {

// Whether every report made so far has been accepted by the service.
bool EverythingDelivered() {
  const auto& manager = TovelAPI::sharedInstance()->networkManager();
  return manager->requestQueue()->didCheckedPersistedRequests() && manager->requestQueue()->array().empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer-game LINKED_BY\n");
    return 2;
  }
  const std::string linkedBy = argv[1];

  TovelAPI::setAPIKey("consumer-game-key");
  TovelAPI::startSession();
  platform::Application::shared().becomeActive();
  TovelAPI::sendEvent("consumer_ready", platform::Dictionary{{"linked_by", linkedBy}});

  if (!TovelBillingKit::defaultIAPHelper() || !TovelAppleSignInKit::instance()) {
    std::fprintf(stderr, "consumer-game: no billing or sign-in helper\n");
    return 1;
  }

  // The game's frame loop: the kit's timers and network completions run on
  // the main run loop.
  if (!platform::RunLoop::main().runUntil(EverythingDelivered, 60.0)) {
    std::fprintf(stderr, "consumer-game: reports still queued after 60 s\n");
    return 1;
  }
  TovelAPI::stopSession();
  std::printf("consumer-game: delivered (%s)\n", linkedBy.c_str());
  return 0;
}
