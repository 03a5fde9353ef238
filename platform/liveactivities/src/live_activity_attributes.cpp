/*
 * Turns the JSON of a Live Activity's attributes and content state into string-keyed dictionaries,
 * and reads single entries back by kind. Both fromJSONValue functions get their entries from
 * DecodeData, and fromJSON parses its text first and then takes the same path. A failure travels
 * up as nullopt, with the reason in the caller's error string.
 */
#include <platform/liveactivities/live_activity_attributes.h>

#include <platform/foundation/json.h>

namespace platform::liveactivities {
namespace {

// T has to be named at each call, since no argument lets it be deduced. A null error drops the
// reason but still refuses.
template <class T>
std::optional<T> Refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return std::nullopt;
}

// The "data" member of an attributes or content-state object.
std::optional<LiveActivityDictionary> DecodeData(const platform::Value& value, std::string* error) {
  const platform::Dictionary* object = value.asDictionary();
  if (!object) return Refuse<LiveActivityDictionary>(error, "the attributes are not a JSON object");
  LiveActivityDictionary data;
  const platform::Value* member = object->find("data");
  // A missing or null member is an empty dictionary, not a failure.
  if (!member || member->isNull()) return data;
  const platform::Dictionary* entries = member->asDictionary();
  if (!entries) return Refuse<LiveActivityDictionary>(error, "\"data\" is not a JSON object");
  for (const auto& [key, entry] : *entries) {
    // An entry whose key is not a string is skipped without an error.
    if (const std::string* text = key.asString()) data[*text] = LiveActivityValue(entry);
  }
  return data;
}

}  // namespace

std::optional<std::string> LiveActivityValue::asString() const { return value_.optionalString(); }

std::optional<double> LiveActivityValue::asDouble() const {
  // Integers are not widened: 3600 gives nullopt here, while 1e3 gives 1000.0.
  if (value_.kind() != platform::Value::Kind::Double) return std::nullopt;
  return value_.doubleValue();
}

std::optional<std::int64_t> LiveActivityValue::asInt() const {
  // The JSON reader gives whole numbers above the signed range as unsigned:
  // those do not fit.
  if (value_.kind() != platform::Value::Kind::Int) return std::nullopt;
  return value_.int64Value();
}

std::optional<DefaultLiveActivityAttributes> DefaultLiveActivityAttributes::fromJSONValue(
    const platform::Value& value, std::string* error) {
  auto data = DecodeData(value, error);
  if (!data) return std::nullopt;
  return DefaultLiveActivityAttributes{std::move(*data)};
}

std::optional<DefaultLiveActivityAttributes> DefaultLiveActivityAttributes::fromJSON(std::string_view json,
                                                                                   std::string* error) {
  auto value = platform::JSONObjectWithData(json, error);
  if (!value) return std::nullopt;
  return fromJSONValue(*value, error);
}

std::optional<DefaultLiveActivityAttributes::ContentState> DefaultLiveActivityAttributes::ContentState::fromJSONValue(
    const platform::Value& value, std::string* error) {
  auto data = DecodeData(value, error);
  if (!data) return std::nullopt;
  return ContentState{std::move(*data)};
}

}  // namespace platform::liveactivities
