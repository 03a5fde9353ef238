// Watching the system log in tests: the observer gets each message (without
// the time-stamp prefix) in addition to the line on standard error. Pass an
// empty function to stop watching. Built into the tests only: the platform
// library ships the observer slot, not this way to fill it.
#pragma once

#include <functional>
#include <string>

#include <platform/foundation/log.h>

namespace platform {

struct LogObserverTestPeer {
  static void set(std::function<void(const std::string& message)> observer);
};

inline void SetLogObserverForTesting(std::function<void(const std::string& message)> observer) {
  LogObserverTestPeer::set(std::move(observer));
}

}  // namespace platform
