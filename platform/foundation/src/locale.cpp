/*
 * Answers questions about a locale through ICU. The constructor settles on one identifier, and
 * every later answer is worked out afresh from that string, so no ICU object is kept between
 * calls. objectForKey is a keyed front to the same accessors.
 */
#include <platform/foundation/locale.h>

#include <unicode/locid.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <platform/foundation/calendar.h>

namespace platform {
namespace {

std::optional<std::string> NonEmpty(const char* text) {
  if (!text || !*text) return std::nullopt;
  return std::string(text);
}

icu::Locale ICULocale(const std::string& identifier) { return icu::Locale::createCanonical(identifier.c_str()); }

}  // namespace

Locale::Locale(const std::string& identifier) {
  icu::Locale locale = ICULocale(identifier);
  // ICU's canonical spelling is kept, so "en-us" is stored as "en_US"; a name that ICU marks bogus
  // stays as it was given.
  identifier_ = locale.isBogus() ? identifier : locale.getName();
}

std::optional<std::string> Locale::languageCode() const { return NonEmpty(ICULocale(identifier_).getLanguage()); }

std::optional<std::string> Locale::countryCode() const { return NonEmpty(ICULocale(identifier_).getCountry()); }

std::optional<std::string> Locale::currencyCode() const {
  // Three letters of an ISO 4217 code plus the terminating NUL.
  UChar code[4] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucurr_forLocale(identifier_.c_str(), code, 4, &status);
  if (U_FAILURE(status) || length != 3) return std::nullopt;
  std::string text;
  icu::UnicodeString(code, length).toUTF8String(text);
  return text;
}

// A key other than these four yields an empty Value.
Value Locale::objectForKey(const std::string& key) const {
  if (key == NSLocaleIdentifier) return identifier_;
  if (key == NSLocaleLanguageCode) return languageCode();
  if (key == NSLocaleCountryCode) return countryCode();
  if (key == NSLocaleCurrencyCode) return currencyCode();
  return Value();
}

// The platform's formatter starts with the user's locale.
NumberFormatter::NumberFormatter() : locale_(CurrentLocaleIdentifier()) {}

}  // namespace platform
