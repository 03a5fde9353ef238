// Locales and the currency-style number formatter (NSLocale,
// NSNumberFormatter), through ICU.
//
// A Locale is a small value named by its identifier ("en_US", "de_DE",
// "en_US@currency=EUR"), in ICU's canonical form; its components are read
// from that identifier. A NumberFormatter in currency style answers the
// ISO 4217 code of its locale's currency, as the platform's does:
//
//   platform::NumberFormatter formatter;
//   formatter.setNumberStyle(platform::NumberFormatterStyle::Currency);
//   formatter.setLocale(platform::Locale("ja_JP"));
//   formatter.internationalCurrencySymbol();   // "JPY"
//
// A locale whose region has no currency (a language alone, "en", or an
// unknown region) gives no code.
//
// Threads: a Locale is immutable and may be shared. A NumberFormatter is not
// guarded: use one from one thread at a time, or guard it.
#pragma once

#include <optional>
#include <string>

#include <platform/foundation/value.h>

namespace platform {

// The component keys of objectForKey(), as the platform names them.
inline constexpr const char NSLocaleIdentifier[] = "kCFLocaleIdentifierKey";
inline constexpr const char NSLocaleLanguageCode[] = "kCFLocaleLanguageCodeKey";
inline constexpr const char NSLocaleCountryCode[] = "kCFLocaleCountryCodeKey";
inline constexpr const char NSLocaleCurrencyCode[] = "kCFLocaleCurrencyCodeKey";

class Locale {
 public:
  explicit Locale(const std::string& identifier);
  static Locale localeWithLocaleIdentifier(const std::string& identifier) { return Locale(identifier); }

  const std::string& localeIdentifier() const { return identifier_; }
  // The language ("en"), the region ("US") and the currency ("USD"), each
  // nothing when the locale has none.
  std::optional<std::string> languageCode() const;
  std::optional<std::string> countryCode() const;
  std::optional<std::string> currencyCode() const;
  // The component under one of the keys above, as a text, else nothing.
  Value objectForKey(const std::string& key) const;

  // The identifier.
  std::string description() const { return identifier_; }
  bool operator==(const Locale& other) const { return identifier_ == other.identifier_; }

 private:
  std::string identifier_;
};

enum class NumberFormatterStyle { None, Decimal, Currency };

class NumberFormatter {
 public:
  NumberFormatter();

  NumberFormatterStyle numberStyle() const { return style_; }
  void setNumberStyle(NumberFormatterStyle style) { style_ = style; }
  const Locale& locale() const { return locale_; }
  void setLocale(const Locale& locale) { locale_ = locale; }

  // The ISO 4217 code of the locale's currency, or nothing.
  std::optional<std::string> internationalCurrencySymbol() const { return locale_.currencyCode(); }
  std::optional<std::string> currencyCode() const { return locale_.currencyCode(); }

 private:
  NumberFormatterStyle style_ = NumberFormatterStyle::None;
  Locale locale_;
};

}  // namespace platform
