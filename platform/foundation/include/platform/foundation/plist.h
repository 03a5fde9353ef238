// Property lists, binary and XML, read into and written from Values (libplist).
//
// Property-list values are texts, booleans, integers, doubles, dates, data,
// arrays and dictionaries with text keys. Reading detects the format. Writing
// a file is atomic: the bytes go to a temporary file beside it, which is
// flushed to disk and then renamed over the old file, so a reader never sees
// a torn file.
//
// What the formats can hold, and so what IsPropertyListValue() accepts: texts
// in UTF-8 without NUL, dates from year 1 to 9999, nesting up to 512 levels.
// Integers keep their sign and kind: a negative number is an Int, a number
// above INT64_MAX an UInt. The XML form keeps dates to the whole second; the
// binary form keeps them exactly. Reading never throws and refuses damaged or
// hostile input (too deep, cyclic, expanding past a million objects) with a
// reason; a text that is not UTF-8 is read with U+FFFD in place of bad bytes,
// and a keyed archive's reference as the dictionary {"CF$UID" = n}.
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
// Writes atomically (see above), the new file with the given permissions.
// Answers false, with the reason, on failure; the old file is then left as it
// was.
bool WritePropertyListFile(const std::string& path, const Value& value, PropertyListFormat format,
                           std::string* error = nullptr, unsigned permissions = 0644);

}  // namespace platform
