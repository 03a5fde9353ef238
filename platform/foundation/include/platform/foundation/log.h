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
#include <string>
#include <string_view>

#include <platform/foundation/value.h>

namespace platform {

// Writes the message as one line of the system log.
void Log(std::string_view message);
// Formats with Format() and writes the result.
void LogFormat(std::string_view format, std::initializer_list<Value> args);

// Tests may watch the log: the observer gets each message (without the time
// stamp prefix) in addition to the line on standard error. Pass an empty
// function to stop watching.
void SetLogObserverForTesting(std::function<void(const std::string& message)> observer);

}  // namespace platform
