// TovelAPI: the analytics kit's facade.
//
// The host drives the kit through the class-level (static) operations below.
// Behind them stands one process-wide TovelAPI object, created when the
// library is loaded, that holds the kit's collaborators for the life of the
// process. Every operation asks sharedInstance() afresh; the host keeps no
// handle.
//
//   TovelAPI::setAPIKey("my-api-key");      // in every process, before sessions
//   TovelAPI::setApplicationUserId(42);     // kept across launches
//   auto sender = TovelAPI::senderId();     // this installation's id for the key
//
// Threading: call the facade on the main thread, on which the application
// notifications and the kit's timers also run. Only sharedInstance() and the
// logger operations are safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <platform/foundation/runloop.h>
#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIAppStateStore.h>
#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIKeyValueStore.h>
#include <TovelAnalyticsKit/TovelAPILogger.h>

class TOVEL_API_EXPORT TovelAPI : public platform::Object {
 public:
  // The one facade object: created on the first call (the library load makes
  // it), the same object afterwards. Safe against concurrent first calls.
  static std::shared_ptr<TovelAPI> sharedInstance();

  // --- Configuration -------------------------------------------------------
  // All three values are set on every call: the shorter forms set the run
  // mode back to 0 and the host sender id to nothing. Nothing is checked here.
  // Run mode 0 reports to the production analytics host, any other value to
  // the test host. The key and run mode live in memory only.
  static void setAPIKey(const std::optional<std::string>& APIKey);
  static void setAPIKey(const std::optional<std::string>& APIKey, std::int64_t runMode);
  static void setAPIKey(const std::optional<std::string>& APIKey, std::int64_t runMode,
                        const std::optional<std::string>& senderId);
  static std::int64_t runMode();
  static std::optional<std::string> APIKey();
  // The sender id derived for the API key (never the one handed in); nothing
  // while the key is empty.
  static std::optional<std::string> senderId();
  // Nothing until the first session of the process starts.
  static std::optional<std::string> sessionId();
  // YES at most once per installation, to the first ask.
  static bool isNewInstallation();
  // 0 means none; reports carry the user id when it is not 0.
  static void setApplicationUserId(std::int64_t userId);
  static void resetApplicationUserId();
  // "1.2.5", which every report carries.
  static std::string libraryVersion();

  // --- Logger ---------------------------------------------------------------
  static std::shared_ptr<TovelAPILoggerInterface> logger();
  // An object that implements TovelAPILoggerInterface becomes the logger; any
  // other object, and nothing, is ignored.
  static void setLogger(const std::shared_ptr<platform::Object>& logger);
  static void enableDebug();
  static void disableDebug();

  // --- The object ------------------------------------------------------------
  // The creation steps: the logger first, then the key-value store and the
  // state store over it; delivery switched on. Starts no session, no timer.
  TovelAPI();
  ~TovelAPI() override;

  bool sessionStoppedBecauseOfMaxDuration() const { return sessionStoppedBecauseOfMaxDuration_; }
  void setSessionStoppedBecauseOfMaxDuration(bool value) { sessionStoppedBecauseOfMaxDuration_ = value; }
  bool networkEnabled() const { return networkEnabled_; }
  void setNetworkEnabled(bool value) { networkEnabled_ = value; }
  // The object's logger field (the class-level logger() reads it on the one
  // object). Replacing it is safe while another thread logs through the old one.
  std::shared_ptr<TovelAPILoggerInterface> currentLogger() const;
  void setCurrentLogger(std::shared_ptr<TovelAPILoggerInterface> logger);
  const std::shared_ptr<TovelAPIUserDefaults>& userDefaults() const { return userDefaults_; }
  void setUserDefaults(std::shared_ptr<TovelAPIUserDefaults> value) { userDefaults_ = std::move(value); }
  const std::shared_ptr<TovelAPIAppStateStore>& appStateStore() const { return appStateStore_; }
  void setAppStateStore(std::shared_ptr<TovelAPIAppStateStore> value) { appStateStore_ = std::move(value); }
  const std::shared_ptr<platform::Timer>& heartbeatTimer() const { return heartbeatTimer_; }
  void setHeartbeatTimer(std::shared_ptr<platform::Timer> value) { heartbeatTimer_ = std::move(value); }
  std::int64_t heartbeatCount() const { return heartbeatCount_; }
  void setHeartbeatCount(std::int64_t value) { heartbeatCount_ = value; }

  std::string className() const override { return "TovelAPI"; }

 private:
  bool sessionStoppedBecauseOfMaxDuration_ = false;
  bool networkEnabled_ = false;
  mutable std::mutex loggerMutex_;
  std::shared_ptr<TovelAPILoggerInterface> logger_;
  std::shared_ptr<TovelAPIUserDefaults> userDefaults_;
  std::shared_ptr<TovelAPIAppStateStore> appStateStore_;
  std::shared_ptr<platform::Timer> heartbeatTimer_;
  std::int64_t heartbeatCount_ = 0;
};
