// TovelAPI: the analytics kit's facade.
//
// The host drives the kit through the class-level (static) operations below.
// Behind them stands one process-wide TovelAPI object, created when the
// library is loaded, that holds the kit's collaborators for the life of the
// process: the logger, the request store, the network manager (with the HTTP
// adaptor and the request queue), the key-value store, the state store and
// the request factory. Every operation asks sharedInstance() afresh; the host
// keeps no handle.
//
//   TovelAPI::setAPIKey("my-api-key");      // in every process, before sessions
//   TovelAPI::startSession();               // session, heartbeat, delivery
//   TovelAPI::sendEvent("level_up", platform::Dictionary{{"level", 3}});
//   TovelAPI::stopSession();                // the stop report goes out at the next start
//
// Every report (the host's events, device reports, session states,
// heartbeats, the first-run report) becomes a request that is queued, stored
// in the on-device request file and delivered while delivery runs. Nothing is
// reported to the host: a report made without an API key is dropped.
//
// Threading: call the facade on the main thread, on which the application
// notifications and the kit's timers also run; the heartbeat and delivery
// timers run on the run loop of the thread that starts them. Only
// sharedInstance() and the logger operations are safe from any thread.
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
#include <TovelAnalyticsKit/TovelAPIDevice.h>
#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIKeyValueStore.h>
#include <TovelAnalyticsKit/TovelAPILogger.h>
#include <TovelAnalyticsKit/TovelAPINetworkManager.h>
#include <TovelAnalyticsKit/TovelAPIRequestFactory.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>

namespace platform {
struct Notification;
}

// The session values: process-wide, mirrored in the facade's key-value store
// under "TovelSessionStartDate", "TovelSessionLastHeartBeatDate",
// "TovelSessionEnterBackground" and "TovelSessionTimeInBackground". Read and
// write them through the facade object's accessors, which keep the mirror.
TOVEL_API_EXPORT extern std::optional<platform::Date> _dateToBecomeActive;
TOVEL_API_EXPORT extern std::optional<platform::Date> _dateToCheckLastHeartbeat;
TOVEL_API_EXPORT extern std::optional<platform::Date> _dateToEnterBackground;
TOVEL_API_EXPORT extern double _timeIntervalInBackground;

class TOVEL_API_EXPORT TovelAPI : public platform::Object, public TovelAPINetworkManagerDelegate {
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

  // --- Sessions ---------------------------------------------------------------
  // Closes a session still open (left by an earlier process, or by this one)
  // with its stop report, starts delivery when it is switched on and the
  // heartbeat, then sends the device report, "ON START" and, on a new
  // installation, the first-run report. Without an API key it only logs.
  // Each call also registers the application observers once more.
  static void startSession();
  // The stop report (sent once delivery runs again), then the heartbeat,
  // delivery and the application observers stop.
  static void stopSession();
  // Clears the session values and makes a new session id.
  static void resetSession();
  // The stop report of the session with that id (the current one when the id
  // is empty); nothing when the last state set was "ON STOP".
  static void sendSESStopEventForSession(const std::optional<std::string>& sessionId);
  // A repeating 5 s timer on the current run loop, with a heartbeat at once;
  // nothing when the heartbeat runs.
  static void startHeartbeat();
  static void stopHeartbeat();

  // --- Reports -----------------------------------------------------------------
  // A host event; the parameters go into the report as they are and may
  // replace the kit's own values.
  static void sendEvent(const std::optional<std::string>& eventName);
  static void sendEvent(const std::optional<std::string>& eventName, const std::optional<platform::Dictionary>& params);
  // A device report. A text replaces the custom data that this and every
  // later device report of the process carries; nothing keeps it.
  static void sendDeviceInformationWithData(const std::optional<std::string>& data);
  static std::optional<std::string> getDeviceIdentifier();
  // Stores the token in the user defaults and sends a device report when it
  // differs from the stored one.
  static void didRegisterForRemoteNotificationsWithDeviceToken(const std::optional<platform::Data>& deviceToken);
  // Two upper-case hexadecimal digits per byte; "" for no bytes.
  static std::string hexadecimalStringFromData(const std::optional<platform::Data>& data);
  // Cancels every delivery, deletes and re-creates the request file, and
  // draws a new sender id. Requests held in memory are still delivered.
  static void clearAllEvents();
  // Delivery on (and a delivery pass at once) / off. Reports are still queued
  // and stored while it is off.
  static void enableNetwork();
  static void disableNetwork();

  // --- The object ------------------------------------------------------------
  // The creation steps, in order: the logger (off), the HTTP adaptor, the
  // request store (opens or makes its file), the network manager over both
  // (which starts restoring stored requests), the key-value store, the state
  // store over it, the request factory; delivery switched on. Starts no
  // session, no timer, no observer. sharedInstance() then makes the object the
  // network manager's delegate.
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
  const std::shared_ptr<TovelAPIRequestFactory>& requestFactory() const { return requestFactory_; }
  void setRequestFactory(std::shared_ptr<TovelAPIRequestFactory> value) { requestFactory_ = std::move(value); }
  const std::shared_ptr<TovelAPINetworkManager>& networkManager() const { return networkManager_; }
  void setNetworkManager(std::shared_ptr<TovelAPINetworkManager> value) { networkManager_ = std::move(value); }
  const std::shared_ptr<TovelAPISQLiteAdaptor>& persistanceAdaptor() const { return persistanceAdaptor_; }
  void setPersistanceAdaptor(std::shared_ptr<TovelAPISQLiteAdaptor> value) { persistanceAdaptor_ = std::move(value); }

  // The session values, read through to the key-value store when the
  // process-wide value is unset, and written through at every change.
  std::optional<platform::Date> dateToBecomeActive();
  void setDateToBecomeActive(const std::optional<platform::Date>& date);
  std::optional<platform::Date> dateToCheckLastHeartbeat();
  void setDateToCheckLastHeartbeat(const std::optional<platform::Date>& date);
  std::optional<platform::Date> dateToEnterBackground();
  void setDateToEnterBackground(const std::optional<platform::Date>& date);
  double timeIntervalInBackground();
  void setTimeIntervalInBackground(double seconds);

  // The heartbeat report on every sixth count; the tick of the heartbeat
  // timer, which also applies the 180 s background limit.
  void sendHeartbeat();
  void checkToSendHeartbeat();
  // One more registration for each of the three application notifications /
  // all of them removed.
  void registerForApplicationLifeCycleNotifications();
  void unregisterForApplicationLifeCycleNotifications();
  void applicationDidBecomeActive(const platform::Notification* notification);
  void applicationWillResignActive(const platform::Notification* notification);
  // Does nothing: a session open at termination is closed by the next start.
  void applicationWillTerminate(const platform::Notification* notification);

  // As the network manager's delegate: told of every attempt, does nothing.
  bool respondsToRequestDidReceiveResponseWithError() const override { return true; }
  void request(const std::shared_ptr<TovelAPIRequest>& request, const platform::Value& didReceiveResponse,
               const std::shared_ptr<platform::Error>& withError) override;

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
  std::shared_ptr<TovelAPISQLiteAdaptor> persistanceAdaptor_;
  std::shared_ptr<TovelAPINetworkManager> networkManager_;
  std::shared_ptr<TovelAPIRequestFactory> requestFactory_;
};
