// JSON writing and reading over Values (NSJSONSerialization).
//
// Valid JSON objects are arrays and dictionaries that hold, at any depth, only
// texts, finite numbers, booleans, null markers, arrays, and dictionaries with
// text keys. Writing keeps a dictionary's own key order. Reading gives
// dictionaries and arrays (always mutable here), texts, booleans, the null
// marker, and numbers: whole numbers as Int (or UInt above the signed range),
// others as Double.
// Thread-safe: no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <platform/foundation/value.h>

namespace platform {

enum class JSONWriting { Compact, PrettyPrinted };

// Whether the value is an array or a dictionary that JSON can hold whole.
bool IsValidJSONObject(const Value& value);
// UTF-8 JSON text, or nothing when the value is not a valid JSON object.
std::optional<std::string> JSONDataWithObject(const Value& value, JSONWriting options = JSONWriting::Compact,
                                              std::string* error = nullptr);
// The value that the JSON text holds (an object or array at the top), or
// nothing when it is not valid JSON.
std::optional<Value> JSONObjectWithData(std::string_view json, std::string* error = nullptr);

}  // namespace platform
