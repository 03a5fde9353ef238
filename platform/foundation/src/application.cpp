// The application object. The state is set before the notification goes out,
// so an observer that asks the application sees the state it is told about.
#include <platform/foundation/application.h>

#include <platform/foundation/notification.h>

namespace platform {

Application& Application::shared() {
  static Application* application = new Application();  // never destroyed: observers may ask at exit
  return *application;
}

void Application::becomeActive() {
  state_.store(State::Active);
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification, this);
}

void Application::resignActive() {
  // This stand-in has no separate "did enter background" step: an app that
  // resigns active is taken to go to the background.
  state_.store(State::Background);
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationWillResignActiveNotification, this);
}

void Application::terminate() {
  state_.store(State::Background);
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification, this);
}

}  // namespace platform
