// The user's calendar, time zone and locale, through ICU.
//
// The current calendar is the user's: the locale from the environment
// (LC_ALL, LC_MESSAGES, LANG) and the time zone from TZ or the system's
// setting. Each call reads the current settings; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include <platform/foundation/value.h>

namespace platform {

// Whole days from one date to another in the current calendar and time zone:
// a remaining part of a day is dropped; negative when `to` is earlier.
std::int64_t CalendarDaysBetween(const Date& from, const Date& to);

// The identifier of the current locale, such as "en_US".
std::string CurrentLocaleIdentifier();
// The identifier of the current time zone, such as "Europe/Berlin".
std::string CurrentTimeZoneIdentifier();

}  // namespace platform
