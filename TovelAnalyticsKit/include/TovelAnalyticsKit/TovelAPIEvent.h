// Event records: the short-lived objects with which every report starts.
//
// A facade operation makes one record for one report and hands it at once to
// the request factory, which reads its fields and builds the request that is
// queued, stored and sent. The records themselves are never converted to
// dictionaries nor stored. Each carries an event type number, fixed at
// creation and never sent.
//
//   auto stop = TovelAPISESEvent::eventWithAppState(4);
//   stop->setSessionTime(42);
//
// A record is made and read on the thread of the operation that sends it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIBaseModel.h>
#include <TovelAnalyticsKit/TovelAPIDevice.h>
#include <TovelAnalyticsKit/TovelAPIExport.h>

// A session-state time that is not set: 2^63 as a double. A time is not set
// only while it equals this exactly.
inline constexpr double TovelAPINotSetTime = 9223372036854775808.0;

// The base record (type 0), with the fields every record has.
class TOVEL_API_EXPORT TovelAPIEvent : public TovelAPIBaseModel {
  TOVEL_API_MODEL(TovelAPIEvent)

 public:
  // init: type 0.
  TovelAPIEvent() : TovelAPIEvent(0) {}
  // initWithEventType:. The creation date is now; no session id.
  explicit TovelAPIEvent(std::int64_t eventType);

  // A new record made with the class's own init.
  static std::shared_ptr<TovelAPIEvent> event();

  std::int64_t eventType() const { return eventType_; }
  // When the report was made.
  const platform::Date& createDate() const { return createDate_; }
  void setCreateDate(platform::Date date) { createDate_ = date; }
  // The session the report belongs to; the factory uses the current session
  // where it is empty.
  const std::optional<std::string>& sessionId() const { return sessionId_; }
  void setSessionId(std::optional<std::string> sessionId) { sessionId_ = std::move(sessionId); }

 private:
  std::int64_t eventType_;
  platform::Date createDate_;
  std::optional<std::string> sessionId_;
};

// New installation (type 1).
class TOVEL_API_EXPORT TovelAPIAPAEvent : public TovelAPIEvent {
  TOVEL_API_MODEL(TovelAPIAPAEvent)

 public:
  TovelAPIAPAEvent() : TovelAPIEvent(1) {}
  static std::shared_ptr<TovelAPIAPAEvent> event();
};

// Heartbeat (type 2).
class TOVEL_API_EXPORT TovelAPIPGREvent : public TovelAPIEvent {
  TOVEL_API_MODEL(TovelAPIPGREvent)

 public:
  TovelAPIPGREvent() : TovelAPIEvent(2) {}
  static std::shared_ptr<TovelAPIPGREvent> event();
};

// Device record (type 3).
class TOVEL_API_EXPORT TovelAPICPUEvent : public TovelAPIEvent {
  TOVEL_API_MODEL(TovelAPICPUEvent)

 public:
  // init: without a device record.
  TovelAPICPUEvent() : TovelAPICPUEvent(nullptr) {}
  // initWithDevice:.
  explicit TovelAPICPUEvent(std::shared_ptr<TovelAPIDevice> device);

  static std::shared_ptr<TovelAPICPUEvent> event();
  static std::shared_ptr<TovelAPICPUEvent> eventWithDevice(std::shared_ptr<TovelAPIDevice> device);

  const std::shared_ptr<TovelAPIDevice>& device() const { return device_; }
  void setDevice(std::shared_ptr<TovelAPIDevice> device) { device_ = std::move(device); }

 private:
  std::shared_ptr<TovelAPIDevice> device_;
};

// Session state (type 4): 1 "ON START", 2 "ON BACKGROUND", 3 "ON FOREGROUND",
// 4 "ON STOP". Both times start not set.
class TOVEL_API_EXPORT TovelAPISESEvent : public TovelAPIEvent {
  TOVEL_API_MODEL(TovelAPISESEvent)

 public:
  // init: state 1.
  TovelAPISESEvent() : TovelAPISESEvent(1) {}
  // initWithAppState:.
  explicit TovelAPISESEvent(std::int64_t appState);

  static std::shared_ptr<TovelAPISESEvent> event();
  static std::shared_ptr<TovelAPISESEvent> eventWithAppState(std::int64_t appState);

  std::int64_t appState() const { return appState_; }
  void setAppState(std::int64_t appState) { appState_ = appState; }
  // Length of the session that the record closes, in seconds.
  double sessionTime() const { return sessionTime_; }
  void setSessionTime(double seconds) { sessionTime_ = seconds; }
  // Time of that session spent in the foreground, in seconds.
  double screenTime() const { return screenTime_; }
  void setScreenTime(double seconds) { screenTime_ = seconds; }

 private:
  std::int64_t appState_;
  double sessionTime_ = TovelAPINotSetTime;
  double screenTime_ = TovelAPINotSetTime;
};

// Host event (type 5): the host's event name and parameters, as given.
class TOVEL_API_EXPORT TovelAPICustomEvent : public TovelAPIEvent {
  TOVEL_API_MODEL(TovelAPICustomEvent)

 public:
  // init: neither name nor parameters.
  TovelAPICustomEvent() : TovelAPICustomEvent(std::nullopt, std::nullopt) {}
  // initWithEventName:.
  explicit TovelAPICustomEvent(std::optional<std::string> eventName)
      : TovelAPICustomEvent(std::move(eventName), std::nullopt) {}
  // initWithEventName:params:.
  TovelAPICustomEvent(std::optional<std::string> eventName, std::optional<platform::Dictionary> params);

  static std::shared_ptr<TovelAPICustomEvent> event();
  static std::shared_ptr<TovelAPICustomEvent> eventWithName(std::optional<std::string> eventName);
  static std::shared_ptr<TovelAPICustomEvent> eventWithName(std::optional<std::string> eventName,
                                                            std::optional<platform::Dictionary> params);

  const std::optional<std::string>& eventName() const { return eventName_; }
  void setEventName(std::optional<std::string> eventName) { eventName_ = std::move(eventName); }
  const std::optional<platform::Dictionary>& params() const { return params_; }
  void setParams(std::optional<platform::Dictionary> params) { params_ = std::move(params); }

 private:
  std::optional<std::string> eventName_;
  std::optional<platform::Dictionary> params_;
};
