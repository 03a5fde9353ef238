// The request factory: turns one event record into the request that carries
// it to the analytics service.
//
// TovelAPIRequestFactory is the role: make a request for an endpoint number
// and an optional object, reading the configuration from a state store that it
// holds weakly. TovelAPIHTTPRequestFactory is its one implementation. The
// facade owns the state store and makes one factory at start-up; it calls the
// factory once for every report and hands the result, null included, to the
// network manager.
//
//   TovelAPIHTTPRequestFactory factory(stateStore);
//   auto request = factory.createRequestForEndpoint(TovelAPIEndpointEVT,
//                                                   TovelAPICustomEvent::eventWithName("level_up"));
//   // GET https://<host>/api/v1/<API key>/evt with the event's query keys
//
// A request is complete when it leaves the factory: its base URL and path are
// fixed from the run mode and API key of that moment, so a switch of run mode
// or key later never redirects a request that was already made.
//
// Hosts. The base URL is "https://" and a host name taken from the main
// bundle's Info.plist:
//
//   TovelAPIProductionHost   run mode 0            default "analytics.tovelgames.com"
//   TovelAPITestHost         every other run mode  default "analytics-test.tovelgames.com"
//
// Each is a text naming the host and, optionally, its port ("127.0.0.1:8443");
// a key that is absent, not a text or empty gives the default.
//
// Threads: the factory keeps nothing between calls and has no lock; call it on
// the thread that owns the state store (the facade's: the main thread).
// BaseURLFromRunMode and PathFromRequestEndpoint may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIAppStateStore.h>
#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIRequest.h>

// Endpoint numbers, chosen by the facade, with their codes and the event
// record that goes with each.
enum : std::uint64_t {
  TovelAPIEndpointAPA = 0,  // "apa": new installation, TovelAPIAPAEvent
  TovelAPIEndpointCPU = 1,  // "cpu": device record, TovelAPICPUEvent
  TovelAPIEndpointPGR = 2,  // "pgr": heartbeat, TovelAPIPGREvent
  TovelAPIEndpointSES = 3,  // "ses": session state, TovelAPISESEvent
  TovelAPIEndpointEVT = 4,  // "evt": host event, TovelAPICustomEvent
};

// "https://" and the production host for run mode 0, the test host for any
// other run mode.
TOVEL_API_EXPORT std::string BaseURLFromRunMode(std::int64_t runMode);

// The endpoint's bare code ("evt", not a path), or nothing for a number
// without one.
TOVEL_API_EXPORT std::optional<std::string> PathFromRequestEndpoint(std::uint64_t endpoint);

class TOVEL_API_EXPORT TovelAPIRequestFactory {
 public:
  // initWithAppStateStore: is the constructor of an implementation.
  virtual ~TovelAPIRequestFactory();

  // The request for the endpoint, without query parameters; null when the API
  // key is empty.
  virtual std::shared_ptr<TovelAPIRequest> createRequestForEndpoint(std::uint64_t endpoint) = 0;
  // The request for the endpoint with the object's query parameters; null
  // when the API key is empty. The endpoint decides the path and the object's
  // class the parameters; the two are not checked against each other.
  virtual std::shared_ptr<TovelAPIRequest> createRequestForEndpoint(
      std::uint64_t endpoint, const std::shared_ptr<platform::Object>& withObject) = 0;

  // The state store the configuration is read from, held weakly: null once
  // its owner has released it.
  virtual std::shared_ptr<TovelAPIAppStateStore> appStateStore() const = 0;
  virtual void setAppStateStore(std::weak_ptr<TovelAPIAppStateStore> appStateStore) = 0;
};

// Query keys of an event's request:
//
//   every event        "s" sender id, "sdk_v" "1.2.5", "device_id" (when the
//                      keychain has one), "user_id" (when not 0), "session_id"
//                      (the event's, else the state store's; left out when
//                      neither has one), "ts" creation time in whole seconds
//   TovelAPICustomEvent "n" name (when not empty), then the host's own entries,
//                      which replace any key above; a text "data" is sent in
//                      Base64, lines of 64 characters joined by CR LF
//   TovelAPICPUEvent   "v_maj", "sdk_v", "os", "m", "d", "c", "aid",
//                      "push_token", "data" from the device record, each when
//                      not empty
//   TovelAPISESEvent   "state"; "session_time" and "screen_time" when set
//
// Texts are text values; "user_id", "ts", "state", "session_time" and
// "screen_time" are signed 64-bit integers. Times are cut toward zero to whole
// seconds, saturating at the ends of the 64-bit range; a time that is not a
// number leaves its key out.
class TOVEL_API_EXPORT TovelAPIHTTPRequestFactory : public platform::Object, public TovelAPIRequestFactory {
 public:
  // initWithAppStateStore:.
  explicit TovelAPIHTTPRequestFactory(std::weak_ptr<TovelAPIAppStateStore> appStateStore);

  std::shared_ptr<TovelAPIRequest> createRequestForEndpoint(std::uint64_t endpoint) override;
  std::shared_ptr<TovelAPIRequest> createRequestForEndpoint(
      std::uint64_t endpoint, const std::shared_ptr<platform::Object>& withObject) override;

  // A new request with the base URL of the state store's current run mode,
  // GET, an empty header dictionary and cache policy 1 (reload from the
  // server, ignoring local caches); timeout, retry count and state are those
  // of a new request.
  std::shared_ptr<TovelAPIRequest> createRequestWithDefaultConfig();

  // The query parameters for an object: nothing for no object, an empty
  // dictionary for an object that is not a TovelAPIEvent, the keys above for
  // an event.
  std::optional<platform::Dictionary> createParametersFromObject(const std::shared_ptr<platform::Object>& object);

  std::shared_ptr<TovelAPIAppStateStore> appStateStore() const override { return appStateStore_.lock(); }
  void setAppStateStore(std::weak_ptr<TovelAPIAppStateStore> appStateStore) override {
    appStateStore_ = std::move(appStateStore);
  }

  std::string className() const override { return "TovelAPIHTTPRequestFactory"; }

 private:
  std::weak_ptr<TovelAPIAppStateStore> appStateStore_;
};
