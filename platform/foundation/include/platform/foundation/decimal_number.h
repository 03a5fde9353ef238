// Exact decimal numbers (NSDecimalNumber), for prices.
//
// A DecimalNumber holds a non-negative number of up to 38 significant digits
// exactly as its decimal text gives it: never a binary double. Its text form
// is the plain one: digits, a point before any fraction digits, no grouping,
// no sign, no exponent, and neither leading zeros nor trailing fraction zeros
// ("0.99", "4.99", "1000", "1.5" for "1.50", "0" for "0.00").
//
//   auto price = platform::DecimalNumber::decimalNumberWithString("4.99");
//   price->stringValue();   // "4.99"
//
// Immutable: safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class DecimalNumber {
 public:
  static constexpr std::size_t kMaxDigits = 38;

  // The number that plain decimal text gives: one or more digits, then
  // optionally a point and one or more digits. Nothing for any other text
  // (signs, exponents, grouping, blanks) and for more significant digits
  // than kMaxDigits.
  static std::optional<DecimalNumber> decimalNumberWithString(std::string_view text);
  static DecimalNumber zero() { return DecimalNumber("0", 0); }

  // The plain text form (see above).
  std::string stringValue() const;
  std::string description() const { return stringValue(); }
  // The nearest double, for display only.
  double doubleValue() const;

  bool operator==(const DecimalNumber&) const = default;

 private:
  DecimalNumber(std::string digits, std::size_t scale) : digits_(std::move(digits)), scale_(scale) {}
  std::string digits_;  // significant digits without leading zeros; "0" for zero
  std::size_t scale_;   // how many of them stand after the point
};

}  // namespace platform
