// The application object (UIApplication): the app's life cycle as the host,
// or a test, drives it.
//
// becomeActive(), resignActive() and terminate() post the matching
// notification at the default centre, with the application as the sender, on
// the calling thread (the main thread, in a host). The state changes before
// the notification goes out: becomeActive() makes it Active; resignActive()
// and terminate() make it Background (there is no separate step for entering
// the background here).
#pragma once

#include <atomic>

namespace platform {

inline constexpr const char UIApplicationDidBecomeActiveNotification[] = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char UIApplicationWillResignActiveNotification[] = "UIApplicationWillResignActiveNotification";
inline constexpr const char UIApplicationWillTerminateNotification[] = "UIApplicationWillTerminateNotification";

class Application {
 public:
  enum class State { Inactive, Active, Background };

  static Application& shared();

  void becomeActive();
  void resignActive();
  void terminate();
  State state() const { return state_.load(); }

 private:
  Application() = default;
  std::atomic<State> state_{State::Inactive};
};

}  // namespace platform
