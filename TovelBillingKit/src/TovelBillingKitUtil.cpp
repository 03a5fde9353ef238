#include <TovelBillingKit/TovelBillingKitUtil.h>

#include <mutex>

#include <platform/foundation/base64.h>

const char* const kNullString = "__null__";
const char* const kDeliminator = "|";
const char* const kListDeliminator = "&";
const char* const kRetryDeliminator = "#";
const char* const kSignature = "";
const char* const kUnknownError = "0";
const char* const kUserCancelled = "1";
const char* const kBillingNotAvailable = "2";

namespace {

// F(x): the field of one value.
std::string Field(const platform::Value& value) {
  const std::string* text = value.asString();
  return platform::Base64Encode(text ? *text : std::string(kNullString), platform::Base64Lines::Of64WithCRLF);
}

}  // namespace

std::string TovelBillingKitUtil::encode(const platform::Array& values) {
  std::string joined;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined += kDeliminator;
    joined += Field(safeItem(values[i]));
  }
  return joined;
}

std::string TovelBillingKitUtil::encodeTransactions(
    const std::optional<std::vector<std::shared_ptr<platform::SKPaymentTransaction>>>& transactions,
    const std::optional<std::string>& receipt, bool retry) {
  if (!transactions || transactions->empty()) return "";
  std::string records;
  for (const auto& transaction : *transactions) {
    if (!records.empty()) records += kListDeliminator;
    platform::Value identifier, product, payload;
    if (transaction) {
      identifier = transaction->transactionIdentifier();
      product = transaction->payment()->productIdentifier();
      payload = transaction->payment()->applicationUsername();
    }
    records += encode({identifier, product, payload, receipt, kSignature});
  }
  return records + kRetryDeliminator + boolString(retry);
}

std::string TovelBillingKitUtil::boolString(bool value) { return value ? "true" : "false"; }

platform::Value TovelBillingKitUtil::safeItem(const platform::Value& value) {
  return value.isNothing() ? platform::Value::null() : value;
}

std::string TovelBillingKitUtil::errorCodeString(std::int64_t code) {
  if (code == 2) return kUserCancelled;
  if (code == 4) return kBillingNotAvailable;
  return kUnknownError;
}

std::optional<std::string> TovelBillingKitUtil::currencyCodeForLocale(const platform::Locale& locale) {
  // One formatter for the process, made at the first lookup. Setting its
  // locale and reading the code are one step under the lock, so lookups made
  // at once from several threads do not read each other's locale.
  static std::mutex mutex;
  static platform::NumberFormatter* const formatter = [] {
    auto* made = new platform::NumberFormatter();
    made->setNumberStyle(platform::NumberFormatterStyle::Currency);
    return made;
  }();
  std::lock_guard lock(mutex);
  formatter->setLocale(locale);
  return formatter->internationalCurrencySymbol();
}

std::optional<std::string> TovelBillingKitUtil::countryCodeForLocale(const platform::Locale& locale) {
  return locale.objectForKey(platform::NSLocaleCountryCode).optionalString();
}

std::optional<std::string> TovelBillingKitUtil::languageCodeForLocale(const platform::Locale& locale) {
  return locale.objectForKey(platform::NSLocaleLanguageCode).optionalString();
}
