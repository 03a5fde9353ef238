// Property lists, binary and XML, read into and written from Values (libplist).
//
// Property-list values are texts, booleans, integers, doubles, dates, data,
// arrays and dictionaries with text keys. Reading detects the format. Writing
// a file is atomic: the bytes go to a temporary file beside it, which is
// flushed to disk and then renamed over the old file, so a reader never sees
// a torn file.
// Thread-safe: no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <platform/foundation/value.h>

namespace platform {

enum class PropertyListFormat { Binary, XML };

// Whether the value can be written as a property list whole.
bool IsPropertyListValue(const Value& value);

// The value that the bytes hold, or nothing (with the reason in `error`)
// when they are not a property list.
std::optional<Value> PropertyListFromData(std::string_view bytes, std::string* error = nullptr);
std::optional<Value> PropertyListFromFile(const std::string& path, std::string* error = nullptr);

std::optional<std::string> PropertyListData(const Value& value, PropertyListFormat format,
                                            std::string* error = nullptr);
// Writes atomically (see above). Answers false, with the reason, on failure;
// the old file is then left as it was.
bool WritePropertyListFile(const std::string& path, const Value& value, PropertyListFormat format,
                           std::string* error = nullptr);

}  // namespace platform
