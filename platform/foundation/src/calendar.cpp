// The user's calendar, time zone and locale through ICU. ICU caches its own
// defaults at first use; the device re-reads its settings, so each call here
// asks the environment again (TZ for the zone; LC_ALL, LC_MESSAGES, LANG for
// the locale) rather than trusting ICU's cache.
#include <platform/foundation/calendar.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace platform {
namespace {

// The zone TZ (or the system's setting) names now; "Etc/Unknown" when ICU
// cannot make sense of it, which ICU then treats as GMT.
std::unique_ptr<icu::TimeZone> HostTimeZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  if (!zone) zone.reset(icu::TimeZone::createDefault());
  return zone;
}

// The POSIX locale name from the environment, without its encoding or
// modifier ("de_DE.UTF-8@euro" -> "de_DE"); empty for the C locale.
std::string EnvironmentLocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string name(value);
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    return name;
  }
  return {};
}

icu::Locale CurrentLocale() {
  std::string name = EnvironmentLocaleName();
  if (name.empty()) return icu::Locale::getDefault();
  icu::Locale locale(name.c_str());
  if (locale.isBogus()) return icu::Locale::getDefault();
  return locale;
}

}  // namespace

std::int64_t CalendarDaysBetween(const Date& from, const Date& to) {
  double fromMs = from.timeIntervalSince1970 * 1000.0;
  double toMs = to.timeIntervalSince1970 * 1000.0;
  if (!std::isfinite(fromMs) || !std::isfinite(toMs)) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(HostTimeZone().release(), CurrentLocale(), status));
  if (U_FAILURE(status) || !calendar) return 0;
  calendar->setTime(fromMs, status);
  // fieldDifference advances the calendar by whole days up to `to`, leaving a
  // part of a day uncounted, and counts down when `to` is earlier.
  std::int32_t days = calendar->fieldDifference(toMs, UCAL_DATE, status);
  if (U_FAILURE(status)) return 0;
  return days;
}

std::string CurrentLocaleIdentifier() { return CurrentLocale().getName(); }

std::string CurrentTimeZoneIdentifier() {
  auto zone = HostTimeZone();
  icu::UnicodeString id;
  zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  if (text.empty() || text == "Etc/Unknown") return "GMT";
  return text;
}

}  // namespace platform
