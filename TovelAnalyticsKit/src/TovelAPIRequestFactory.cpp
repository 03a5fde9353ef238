#include <TovelAnalyticsKit/TovelAPIRequestFactory.h>

#include <cmath>
#include <limits>

#include <platform/foundation/base64.h>
#include <platform/foundation/bundle.h>

#include <TovelAnalyticsKit/TovelAPIDevice.h>
#include <TovelAnalyticsKit/TovelAPIErrorBuilder.h>
#include <TovelAnalyticsKit/TovelAPIEvent.h>
#include <TovelAnalyticsKit/TovelAPIExtensions.h>

#include "TovelAPIInternal.h"

namespace {

constexpr char kProductionHostKey[] = "TovelAPIProductionHost";
constexpr char kTestHostKey[] = "TovelAPITestHost";
constexpr char kDefaultProductionHost[] = "analytics.tovelgames.com";
constexpr char kDefaultTestHost[] = "analytics-test.tovelgames.com";

// The host that the app's Info.plist names under the key, or the default.
std::string ConfiguredHost(const char* key, const char* fallback) {
  const platform::Value value = platform::Bundle::main().objectForInfoDictionaryKey(key);
  if (const std::string* host = value.asString(); host && !TovelAPIExtensions::isEmpty(value)) return *host;
  return fallback;
}

std::string BaseURL(std::int64_t runMode) {
  // The main bundle's Info.plist is read once per process, so its hosts are
  // looked up once too rather than for every report.
  static const std::string production = "https://" + ConfiguredHost(kProductionHostKey, kDefaultProductionHost);
  static const std::string test = "https://" + ConfiguredHost(kTestHostKey, kDefaultTestHost);
  return runMode == 0 ? production : test;
}

std::optional<std::string> EndpointCode(std::uint64_t endpoint) {
  switch (endpoint) {
    case TovelAPIEndpointAPA:
      return "apa";
    case TovelAPIEndpointCPU:
      return "cpu";
    case TovelAPIEndpointPGR:
      return "pgr";
    case TovelAPIEndpointSES:
      return "ses";
    case TovelAPIEndpointEVT:
      return "evt";
    default:
      return std::nullopt;
  }
}

// One path segment, as RFC 3986 has it, that a URL reader takes exactly as
// written: the characters a segment carries unescaped, without "%" (read as an
// escape), and not "." or "..", which the reader removes.
bool IsVerbatimPathSegment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphanumeric && std::string_view("-._~!$&'()*+,;=:@").find(ch) == std::string_view::npos) return false;
  }
  return true;
}

// Seconds cut toward zero to a whole number. A plain conversion is undefined
// for values outside the 64-bit range, which a host-set date or a broken clock
// can give, so those saturate; a value that is not a number has no whole
// number and gives nothing.
std::optional<std::int64_t> WholeSeconds(double seconds) {
  if (std::isnan(seconds)) return std::nullopt;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (seconds >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (seconds <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds);
}

// A queued request holds its parameters as values, and a value is one
// allocation of its own. The keys of the kit's own parameters and the texts
// that most reports repeat (library version, sender id, device id, session
// id, event name) are therefore made once and shared by every request that
// carries them, so that a full queue holds one copy of each and not a
// thousand.
struct SharedKeys {
  platform::Value sender{"s"}, libraryVersion{"sdk_v"}, deviceId{"device_id"}, userId{"user_id"},
      sessionId{"session_id"}, time{"ts"}, name{"n"}, data{"data"};
  platform::Value libraryVersionText{kTovelAPILibraryVersion};
};

const SharedKeys& Keys() {
  // Left alive at exit: requests in static storage may outlive it.
  static const SharedKeys* keys = new SharedKeys;
  return *keys;
}

// The last text of each kind that a report of this thread carried.
struct LastTexts {
  platform::Value senderId, deviceId, sessionId, eventName;
};

LastTexts& Last() {
  thread_local LastTexts last;
  return last;
}

// `text` as a value, the one kept in `last` when it holds the same text.
const platform::Value& Reused(platform::Value& last, std::optional<std::string> text) {
  const std::string* held = last.asString();
  if (!text) {
    last = platform::Value();
  } else if (!held || *held != *text) {
    last = platform::Value(std::move(*text));
  }
  return last;
}

void SetWholeSeconds(platform::Dictionary& parameters, const platform::Value& key, double seconds) {
  if (auto whole = WholeSeconds(seconds)) parameters.setObject(static_cast<long long>(*whole), key);
}

void SetUnlessEmpty(platform::Dictionary& parameters, const platform::Value& key, const platform::Value& value) {
  if (!TovelAPIExtensions::isEmpty(value)) parameters.setObject(value, key);
}

void SetUnlessEmpty(platform::Dictionary& parameters, const platform::Value& key,
                    const std::optional<std::string>& text) {
  SetUnlessEmpty(parameters, key, platform::Value(text));
}

void AddCustomEventParameters(platform::Dictionary& parameters, const TovelAPICustomEvent& event) {
  SetUnlessEmpty(parameters, Keys().name, Reused(Last().eventName, event.eventName()));
  if (!event.params()) return;
  // The host's entries go last so that they win over every key of the kit's.
  for (const auto& [key, value] : *event.params()) parameters.setObject(value, key);
  // Only a text can be encoded; any other "data" stays as the host gave it.
  if (const platform::Value* data = event.params()->find(Keys().data)) {
    if (const std::string* text = data->asString()) {
      parameters.setObject(platform::Base64Encode(*text, platform::Base64Lines::Of64WithCRLF), Keys().data);
    }
  }
}

void AddDeviceParameters(platform::Dictionary& parameters, const TovelAPIDevice& device) {
  // The record's own identifier is not sent: "device_id" is read from the
  // keychain for every report.
  SetUnlessEmpty(parameters, "v_maj", device.majorVersionNumber());
  SetUnlessEmpty(parameters, "sdk_v", device.SDKVersion());
  SetUnlessEmpty(parameters, "os", device.OSVersion());
  SetUnlessEmpty(parameters, "m", device.manufacturer());
  SetUnlessEmpty(parameters, "d", device.deviceModel());
  SetUnlessEmpty(parameters, "c", device.carrierName());
  SetUnlessEmpty(parameters, "aid", device.adversitingIdentifier());
  SetUnlessEmpty(parameters, "push_token", device.deviceToken());
  SetUnlessEmpty(parameters, "data", device.data());
}

void AddSessionStateParameters(platform::Dictionary& parameters, const TovelAPISESEvent& event) {
  parameters.setObject(static_cast<long long>(event.appState()), "state");
  if (event.sessionTime() != TovelAPINotSetTime) SetWholeSeconds(parameters, "session_time", event.sessionTime());
  if (event.screenTime() != TovelAPINotSetTime) SetWholeSeconds(parameters, "screen_time", event.screenTime());
}

}  // namespace

bool TovelAPIPathCarriesAPIKey(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/v1/";
  if (path.substr(0, kPrefix.size()) != kPrefix) return true;
  std::string_view rest = path.substr(kPrefix.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // The key and the endpoint code, or the key alone: a third segment can
  // only come from a "/" in the key.
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return IsVerbatimPathSegment(rest);
  const std::string_view code = rest.substr(slash + 1);
  return IsVerbatimPathSegment(rest.substr(0, slash)) && code.find('/') == std::string_view::npos &&
         IsVerbatimPathSegment(code);
}

std::string BaseURLFromRunMode(std::int64_t runMode) { return BaseURL(runMode); }

std::optional<std::string> PathFromRequestEndpoint(std::uint64_t endpoint) { return EndpointCode(endpoint); }

TovelAPIRequestFactory::~TovelAPIRequestFactory() = default;

TovelAPIHTTPRequestFactory::TovelAPIHTTPRequestFactory(std::weak_ptr<TovelAPIAppStateStore> appStateStore)
    : appStateStore_(std::move(appStateStore)) {}

std::shared_ptr<TovelAPIRequest> TovelAPIHTTPRequestFactory::createRequestForEndpoint(std::uint64_t endpoint) {
  return createRequestForEndpoint(endpoint, nullptr);
}

std::shared_ptr<TovelAPIRequest> TovelAPIHTTPRequestFactory::createRequestForEndpoint(
    std::uint64_t endpoint, const std::shared_ptr<platform::Object>& withObject) {
  // Without its store the factory has no key either: the same refusal.
  const auto store = appStateStore();
  const std::optional<std::string> APIKey = store ? store->APIKey() : std::nullopt;
  if (TovelAPIExtensions::isEmpty(platform::Value(APIKey))) {
    // Built only to be described in the log; never thrown.
    const auto exception = TovelAPIErrorBuilder::createExceptionWithCode(-99998);
    TovelAPILogError(StringWithFormat("Caught exception: %@", {platform::Value(exception)}));
    return nullptr;
  }

  auto request = createRequestWithDefaultConfig();
  // The key goes in as it is, also one that the path cannot carry: the
  // request is stored and fails at every attempt (TovelAPIPathCarriesAPIKey),
  // as any failed request does.
  std::string path = "/api/v1/" + *APIKey;
  if (auto code = EndpointCode(endpoint)) path += "/" + *code;
  request->setPath(std::move(path));
  request->setParameters(createParametersFromObject(withObject));
  return request;
}

std::shared_ptr<TovelAPIRequest> TovelAPIHTTPRequestFactory::createRequestWithDefaultConfig() {
  const auto store = appStateStore();
  auto request = TovelAPIRequest::request();
  request->setBaseURL(BaseURL(store ? store->runMode() : 0));
  request->setHTTPMethod(TovelAPIHTTPMethodGET);
  request->setHTTPHeaders(platform::Dictionary{});
  request->setCachePolicy(1);
  return request;
}

std::optional<platform::Dictionary> TovelAPIHTTPRequestFactory::createParametersFromObject(
    const std::shared_ptr<platform::Object>& object) {
  if (!object) return std::nullopt;
  platform::Dictionary parameters;
  const auto event = std::dynamic_pointer_cast<TovelAPIEvent>(object);
  if (!event) return parameters;
  // Room for the common keys and a host event's few own ones, so that the
  // entries are not moved again and again as they are added.
  parameters.reserve(12);

  const auto store = appStateStore();
  const SharedKeys& keys = Keys();
  LastTexts& last = Last();
  // Writing nothing leaves a key out, so absent values need no test here.
  parameters.setObject(Reused(last.senderId, store ? store->senderId() : std::nullopt), keys.sender);
  parameters.setObject(keys.libraryVersionText, keys.libraryVersion);
  parameters.setObject(Reused(last.deviceId, TovelAPIDevice::deviceIdentifierInKeyChain()), keys.deviceId);
  if (const std::int64_t userId = store ? store->userId() : 0; userId != 0) {
    parameters.setObject(static_cast<long long>(userId), keys.userId);
  }
  if (!TovelAPIExtensions::isEmpty(platform::Value(event->sessionId()))) {
    parameters.setObject(Reused(last.sessionId, event->sessionId()), keys.sessionId);
  } else if (store) {
    SetUnlessEmpty(parameters, keys.sessionId, Reused(last.sessionId, store->sessionId()));
  }
  SetWholeSeconds(parameters, keys.time, event->createDate().timeIntervalSince1970);

  if (const auto custom = std::dynamic_pointer_cast<TovelAPICustomEvent>(event)) {
    AddCustomEventParameters(parameters, *custom);
  } else if (const auto cpu = std::dynamic_pointer_cast<TovelAPICPUEvent>(event)) {
    if (cpu->device()) AddDeviceParameters(parameters, *cpu->device());
  } else if (const auto ses = std::dynamic_pointer_cast<TovelAPISESEvent>(event)) {
    AddSessionStateParameters(parameters, *ses);
  }
  return parameters;
}
