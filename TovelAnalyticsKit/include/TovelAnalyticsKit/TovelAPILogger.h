// The analytics kit's logging: the interface every logger implements, and the
// default logger, which writes to the system log.
//
// The kit logs all of its own messages at level 1 through the facade's logger
// (TovelAPI::logger()). The default logger is off when the library loads; turn
// it on with TovelAPI::enableDebug(), or install a logger of your own:
//
//   class GameLogger : public platform::Object, public TovelAPILoggerInterface { ... };
//   TovelAPI::setLogger(std::make_shared<GameLogger>());
//
// A logger is called on the main thread and also on the request store's
// database queue, so an implementation must be safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>

// Levels: 1 error, 2 warning, 3 info, 4 debug, 5 verbose.
class TOVEL_API_EXPORT TovelAPILoggerInterface {
 public:
  virtual ~TovelAPILoggerInterface();

  virtual bool enabled() = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void logMessage(const std::optional<std::string>& message, std::int64_t forLogLevel) = 0;

  // Optional: a logger that keeps a level answers it; the default answers
  // nothing, meaning "not implemented".
  virtual std::optional<std::int64_t> logLevel() { return std::nullopt; }
  // Optional: answers false when not implemented.
  virtual bool setLogLevel(std::int64_t /*level*/) { return false; }
};

// The default logger. Its one state is a process-wide flag shared by every
// instance: creating a TovelAPIDDLogger switches logging off for all of them.
// When on, a message at level 1 to 5 is written as one system-log line with
// the prefix "Error: ", "Warn: ", "Info: ", "Debug: " or "Verbose: ".
// Any thread.
class TOVEL_API_EXPORT TovelAPIDDLogger : public platform::Object, public TovelAPILoggerInterface {
 public:
  TovelAPIDDLogger();  // runs setUpLogger

  // Switches the shared flag off.
  void setUpLogger();

  bool enabled() override;
  void setEnabled(bool enabled) override;
  void logMessage(const std::optional<std::string>& message, std::int64_t forLogLevel) override;
  // 5 while the flag is on, 0 while it is off.
  std::optional<std::int64_t> logLevel() override;
  // Does nothing (the level follows the flag).
  bool setLogLevel(std::int64_t level) override;

  std::string className() const override { return "TovelAPIDDLogger"; }
};
