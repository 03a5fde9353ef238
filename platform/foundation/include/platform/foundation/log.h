// The system log (NSLog).
//
// Each message becomes one line on standard error:
//   2026-12-31 08:21:35.019 host-game[4242:4242] message
// (local time, process name, process and thread id). A line is written with a
// single write call, so lines from different threads never interleave.
// Safe from any thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <platform/foundation/value.h>

namespace platform {

// Writes the message as one line of the system log.
void Log(std::string_view message);
// Formats with Format() and writes the result.
void LogFormat(std::string_view format, std::initializer_list<Value> args);

// The log's one observer slot, which Log() reads after writing the line: the
// observer gets the message without the time-stamp prefix. Nothing in the
// library fills it; the tests' log capture does (test_support/log_observer.h),
// so no way to set it ships with the library.
class LogObserver {
 private:
  friend struct LogObserverTestPeer;
  using Function = std::function<void(const std::string& message)>;
  static std::mutex& mutex();
  // Held by shared_ptr so that a message is delivered outside the lock: an
  // observer that logs, or one replaced from another thread, cannot deadlock.
  static std::shared_ptr<const Function>& slot();
  friend void Log(std::string_view message);
};

}  // namespace platform
