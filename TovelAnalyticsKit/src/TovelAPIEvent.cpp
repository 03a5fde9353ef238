#include <TovelAnalyticsKit/TovelAPIEvent.h>

// The records declare no property mapping (they are never converted), but
// their properties can be read and written by name like any model's.

TOVEL_API_MODEL_CLASS(TovelAPIEvent, TovelAPIBaseModel, [](TovelAPIModelClass& entry) {
  using E = TovelAPIEvent;
  TovelAPIModelClass::Property eventType;
  eventType.name = "eventType";  // read-only
  eventType.reader = [](const TovelAPIBaseModel& object) {
    return platform::Value(static_cast<long long>(static_cast<const E&>(object).eventType()));
  };
  entry.addProperty(std::move(eventType));
  entry.addProperty(TovelAPIModelProperty<E>("createDate", &E::createDate, &E::setCreateDate));
  entry.addProperty(TovelAPIModelProperty<E>("sessionId", &E::sessionId, &E::setSessionId));
})

TOVEL_API_MODEL_CLASS(TovelAPIAPAEvent, TovelAPIEvent, [](TovelAPIModelClass&) {})

TOVEL_API_MODEL_CLASS(TovelAPIPGREvent, TovelAPIEvent, [](TovelAPIModelClass&) {})

TOVEL_API_MODEL_CLASS(TovelAPICPUEvent, TovelAPIEvent, [](TovelAPIModelClass& entry) {
  using E = TovelAPICPUEvent;
  entry.addProperty(TovelAPIModelProperty<E>("device", &E::device, &E::setDevice));
})

TOVEL_API_MODEL_CLASS(TovelAPISESEvent, TovelAPIEvent, [](TovelAPIModelClass& entry) {
  using E = TovelAPISESEvent;
  entry.addProperty(TovelAPIModelProperty<E>("appState", &E::appState, &E::setAppState));
  entry.addProperty(TovelAPIModelProperty<E>("sessionTime", &E::sessionTime, &E::setSessionTime));
  entry.addProperty(TovelAPIModelProperty<E>("screenTime", &E::screenTime, &E::setScreenTime));
})

TOVEL_API_MODEL_CLASS(TovelAPICustomEvent, TovelAPIEvent, [](TovelAPIModelClass& entry) {
  using E = TovelAPICustomEvent;
  entry.addProperty(TovelAPIModelProperty<E>("eventName", &E::eventName, &E::setEventName));
  entry.addProperty(TovelAPIModelProperty<E>("params", &E::params, &E::setParams));
})

TovelAPIEvent::TovelAPIEvent(std::int64_t eventType) : eventType_(eventType), createDate_(platform::Date::now()) {}

std::shared_ptr<TovelAPIEvent> TovelAPIEvent::event() { return std::make_shared<TovelAPIEvent>(); }

std::shared_ptr<TovelAPIAPAEvent> TovelAPIAPAEvent::event() { return std::make_shared<TovelAPIAPAEvent>(); }

std::shared_ptr<TovelAPIPGREvent> TovelAPIPGREvent::event() { return std::make_shared<TovelAPIPGREvent>(); }

TovelAPICPUEvent::TovelAPICPUEvent(std::shared_ptr<TovelAPIDevice> device)
    : TovelAPIEvent(3), device_(std::move(device)) {}

std::shared_ptr<TovelAPICPUEvent> TovelAPICPUEvent::event() { return std::make_shared<TovelAPICPUEvent>(); }

std::shared_ptr<TovelAPICPUEvent> TovelAPICPUEvent::eventWithDevice(std::shared_ptr<TovelAPIDevice> device) {
  return std::make_shared<TovelAPICPUEvent>(std::move(device));
}

TovelAPISESEvent::TovelAPISESEvent(std::int64_t appState) : TovelAPIEvent(4), appState_(appState) {}

std::shared_ptr<TovelAPISESEvent> TovelAPISESEvent::event() { return std::make_shared<TovelAPISESEvent>(); }

std::shared_ptr<TovelAPISESEvent> TovelAPISESEvent::eventWithAppState(std::int64_t appState) {
  return std::make_shared<TovelAPISESEvent>(appState);
}

TovelAPICustomEvent::TovelAPICustomEvent(std::optional<std::string> eventName,
                                         std::optional<platform::Dictionary> params)
    : TovelAPIEvent(5), eventName_(std::move(eventName)), params_(std::move(params)) {}

std::shared_ptr<TovelAPICustomEvent> TovelAPICustomEvent::event() { return std::make_shared<TovelAPICustomEvent>(); }

std::shared_ptr<TovelAPICustomEvent> TovelAPICustomEvent::eventWithName(std::optional<std::string> eventName) {
  return eventWithName(std::move(eventName), std::nullopt);
}

std::shared_ptr<TovelAPICustomEvent> TovelAPICustomEvent::eventWithName(std::optional<std::string> eventName,
                                                                       std::optional<platform::Dictionary> params) {
  return std::make_shared<TovelAPICustomEvent>(std::move(eventName), std::move(params));
}
