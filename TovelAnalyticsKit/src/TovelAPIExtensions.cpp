#include <TovelAnalyticsKit/TovelAPIExtensions.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/calendar.h>
#include <platform/foundation/format.h>
#include <platform/foundation/json.h>

#include <algorithm>
#include <cctype>

std::string StringWithFormat(std::string_view format, std::initializer_list<platform::Value> args) {
  return platform::Format(format, args);
}

std::optional<std::string> NSStringFromAppState(std::int64_t state) {
  switch (state) {
    case 1:
      return "ON START";
    case 2:
      return "ON BACKGROUND";
    case 3:
      return "ON FOREGROUND";
    case 4:
      return "ON STOP";
    default:
      return std::nullopt;
  }
}

bool TovelAPIExtensions::isEmpty(const platform::Value& value) {
  if (value.isNothing() || value.isNull()) return true;
  const std::string* text = value.asString();
  if (!text) return false;
  // "<null>" and "(null)" are how the platform's formatting prints a null
  // marker and a missing object; a value that went through text once must
  // still count as absent.
  return text->empty() || *text == "<null>" || *text == "(null)";
}

std::string TovelAPIExtensions::lowercaseUUIDString(const platform::UUID& uuid) {
  std::string text = uuid.UUIDString();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

namespace {
std::int64_t BigEndianHalf(const platform::UUID& uuid, std::size_t first) {
  std::uint64_t bits = 0;
  for (std::size_t i = first; i < first + 8; ++i) bits = (bits << 8) | uuid.bytes()[i];
  return static_cast<std::int64_t>(bits);
}
}  // namespace

std::int64_t TovelAPIExtensions::getMostSignificantBits(const platform::UUID& uuid) {
  return BigEndianHalf(uuid, 0);
}

std::int64_t TovelAPIExtensions::getLeastSignificantBits(const platform::UUID& uuid) {
  return BigEndianHalf(uuid, 8);
}

std::int64_t TovelAPIExtensions::daysFromDate(const platform::Date& from, const platform::Date& toDate) {
  return platform::CalendarDaysBetween(from, toDate);
}

std::optional<std::string> TovelAPIExtensions::base64EncodedString(const platform::Dictionary& dictionary) {
  if (dictionary.empty()) return std::nullopt;
  auto json = platform::JSONDataWithObject(platform::Value(dictionary), platform::JSONWriting::PrettyPrinted);
  if (!json) return std::nullopt;
  return platform::Base64Encode(*json);
}
