#include <TovelAnalyticsKit/TovelAPILogger.h>

#include <TovelAnalyticsKit/TovelAPI.h>
#include <TovelAnalyticsKit/TovelAPIExtensions.h>
#include <platform/foundation/log.h>

#include <atomic>

#include "TovelAPIInternal.h"

namespace {
// The default logger's one state, shared by every instance. The kit logs from
// the main thread and from the request store's queue while the host may switch
// logging elsewhere, so it is read and written whole.
std::atomic<bool> currentLogLevel{false};

const char* PrefixFormat(std::int64_t level) {
  switch (level) {
    case 1:
      return "Error: %@";
    case 2:
      return "Warn: %@";
    case 3:
      return "Info: %@";
    case 4:
      return "Debug: %@";
    case 5:
      return "Verbose: %@";
    default:
      return nullptr;
  }
}
}  // namespace

TovelAPILoggerInterface::~TovelAPILoggerInterface() = default;

TovelAPIDDLogger::TovelAPIDDLogger() { setUpLogger(); }

void TovelAPIDDLogger::setUpLogger() { currentLogLevel.store(false); }

bool TovelAPIDDLogger::enabled() { return currentLogLevel.load(); }

void TovelAPIDDLogger::setEnabled(bool enabled) { currentLogLevel.store(enabled); }

std::optional<std::int64_t> TovelAPIDDLogger::logLevel() { return currentLogLevel.load() ? 5 : 0; }

bool TovelAPIDDLogger::setLogLevel(std::int64_t) { return true; }

void TovelAPIDDLogger::logMessage(const std::optional<std::string>& message, std::int64_t forLogLevel) {
  const std::int64_t threshold = currentLogLevel.load() ? 5 : 0;
  if (forLogLevel > threshold) return;
  const char* prefix = PrefixFormat(forLogLevel);
  if (!prefix) return;
  // The message is an argument, never the format, so a "%" inside it is
  // written as it stands.
  platform::Log(StringWithFormat(prefix, {platform::Value(message)}));
}

void TovelAPILogError(const std::string& message) {
  if (auto logger = TovelAPI::logger()) logger->logMessage(message, 1);
}
