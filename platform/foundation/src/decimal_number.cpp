#include <platform/foundation/decimal_number.h>

#include <charconv>

namespace platform {
namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<DecimalNumber> DecimalNumber::decimalNumberWithString(std::string_view text) {
  const auto point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (!AllDigits(whole) || (point != std::string_view::npos && !AllDigits(fraction))) return std::nullopt;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string digits = std::string(whole) + std::string(fraction);
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return zero();
  digits.erase(0, first);
  if (digits.size() > kMaxDigits) return std::nullopt;
  return DecimalNumber(std::move(digits), fraction.size());
}

std::string DecimalNumber::stringValue() const {
  if (scale_ == 0) return digits_;
  if (digits_.size() > scale_) return digits_.substr(0, digits_.size() - scale_) + "." + digits_.substr(digits_.size() - scale_);
  return "0." + std::string(scale_ - digits_.size(), '0') + digits_;
}

double DecimalNumber::doubleValue() const {
  const std::string text = stringValue();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace platform
