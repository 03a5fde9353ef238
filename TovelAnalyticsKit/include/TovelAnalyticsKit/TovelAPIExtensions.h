// Small shared operations of the analytics kit: the emptiness rule that every
// argument and value check applies, text formatting, the names of the session
// states, and a few operations on UUIDs, dates and dictionaries.
//
//   TovelAPIExtensions::isEmpty(platform::Value("(null)"));   // true
//   StringWithFormat("%@%@", {"TovelSenderId.", key});
//
// None of them keeps state; all may be called from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <platform/foundation/uuid.h>
#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>

// A new text from the format and the arguments by the platform's formatting
// rules: "%@" prints an argument's description (nothing prints "(null)"), the
// other directives follow printf.
TOVEL_API_EXPORT std::string StringWithFormat(std::string_view format,
                                              std::initializer_list<platform::Value> args);

// The name of a session state: 1 "ON START", 2 "ON BACKGROUND",
// 3 "ON FOREGROUND", 4 "ON STOP"; nothing for any other number.
TOVEL_API_EXPORT std::optional<std::string> NSStringFromAppState(std::int64_t state);

// The operations that the kit adds to the platform's text, UUID, date and
// dictionary classes.
class TOVEL_API_EXPORT TovelAPIExtensions {
 public:
  // Empty: nothing, the null marker, or a text equal to "", "<null>" or
  // "(null)" (compared exactly). Every other value, numbers and empty
  // containers included, is not empty.
  static bool isEmpty(const platform::Value& value);

  // The UUID's 36-character text form in lower case.
  static std::string lowercaseUUIDString(const platform::UUID& uuid);
  // Bytes 0 to 7 (most) or 8 to 15 (least), read big-endian, as a signed
  // 64-bit integer.
  static std::int64_t getMostSignificantBits(const platform::UUID& uuid);
  static std::int64_t getLeastSignificantBits(const platform::UUID& uuid);

  // Whole days from one date to the other in the user's current calendar; the
  // rest of a day is dropped, and the result is negative when `toDate` is
  // earlier.
  static std::int64_t daysFromDate(const platform::Date& from, const platform::Date& toDate);

  // The dictionary as pretty-printed JSON, in Base64 on one line; nothing for
  // an empty dictionary or one that JSON cannot hold.
  static std::optional<std::string> base64EncodedString(const platform::Dictionary& dictionary);
};
