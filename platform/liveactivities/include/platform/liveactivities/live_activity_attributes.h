// The push service's default live-activity attributes: what the host game's
// activities carry when the push service starts them.
//
// The attributes hold one data dictionary from text keys to free-form
// values, decoded from JSON. A free-form value is read as the kind it was
// written as: `asString()` gives a JSON text, `asDouble()` a JSON number with
// a fraction or an exponent, `asInt()` a JSON whole number in the signed
// 64-bit range; each gives nothing for any other kind, so 3600 is an integer
// and not a double, and "3600" is a text and neither number. The activity's
// content state is a separate free-form dictionary of the same kind, which
// the push service may change while the activity runs; the attributes never
// change after the start.
//
//   auto attributes = platform::liveactivities::DefaultLiveActivityAttributes::fromJSON(
//       R"({"data": {"endTimestamp": 1798729200, "descriptionText": "Feed your pet"}})");
//   attributes->data.at("endTimestamp").asInt();   // 1798729200
//
// Threads: plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <platform/foundation/value.h>

namespace platform::liveactivities {

// A value of any JSON kind.
class LiveActivityValue {
 public:
  LiveActivityValue() = default;
  explicit LiveActivityValue(platform::Value value) : value_(std::move(value)) {}

  std::optional<std::string> asString() const;
  std::optional<double> asDouble() const;
  std::optional<std::int64_t> asInt() const;
  // The value as decoded (a dictionary or array stays one).
  const platform::Value& value() const { return value_; }

 private:
  platform::Value value_;
};

using LiveActivityDictionary = std::map<std::string, LiveActivityValue>;

struct DefaultLiveActivityAttributes {
  LiveActivityDictionary data;

  // The content state of these attributes: free-form, as the push service
  // sends it.
  struct ContentState {
    LiveActivityDictionary data;
    static std::optional<ContentState> fromJSONValue(const platform::Value& value, std::string* error = nullptr);
  };

  // Decodes `{"data": {...}}`. A missing "data" gives an empty dictionary;
  // anything that is not such an object is refused with the reason.
  static std::optional<DefaultLiveActivityAttributes> fromJSONValue(const platform::Value& value,
                                                                    std::string* error = nullptr);
  static std::optional<DefaultLiveActivityAttributes> fromJSON(std::string_view json, std::string* error = nullptr);
};

}  // namespace platform::liveactivities
