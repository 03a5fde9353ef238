#include <TovelBillingKit/TovelBillingKitResult.h>

#include <platform/foundation/format.h>

#include <TovelBillingKit/TovelBillingKitUtil.h>

using platform::Format;

// --- TovelBillingKitResult ------------------------------------------------------

std::shared_ptr<TovelBillingKitResult> TovelBillingKitResult::init(bool success, std::int64_t code,
                                                                   std::optional<std::string> message) {
  return std::shared_ptr<TovelBillingKitResult>(new TovelBillingKitResult(success, code, std::move(message)));
}

std::string TovelBillingKitResult::encodedStringRepresentation() const {
  return TovelBillingKitUtil::encode({TovelBillingKitUtil::boolString(success_), message_});
}

std::string TovelBillingKitResult::description() const {
  std::string text = "Result";
  text += Format(" - (success:%@)", {TovelBillingKitUtil::boolString(success_)});
  text += Format(" - (code:%ld)", {code_});
  text += Format(" - (message:%@)", {message_});
  return text;
}

std::shared_ptr<TovelBillingKitLog> TovelBillingKitResult::logRepresentation() const {
  return TovelBillingKitLog::log(description(), false);
}

// --- TovelBillingKitIAPQueryResult ------------------------------------------------

std::shared_ptr<TovelBillingKitIAPQueryResult> TovelBillingKitIAPQueryResult::init(Products products) {
  return std::shared_ptr<TovelBillingKitIAPQueryResult>(
      new TovelBillingKitIAPQueryResult(true, 0, "Products fetched successfully.", std::move(products)));
}

std::shared_ptr<TovelBillingKitIAPQueryResult> TovelBillingKitIAPQueryResult::init(bool success, std::int64_t code,
                                                                                   std::optional<std::string> message) {
  return std::shared_ptr<TovelBillingKitIAPQueryResult>(
      new TovelBillingKitIAPQueryResult(success, code, std::move(message), std::nullopt));
}

std::string TovelBillingKitIAPQueryResult::encodedStringRepresentation() const {
  if (!success()) return TovelBillingKitUtil::encode({TovelBillingKitUtil::boolString(false)});
  platform::Array fields{TovelBillingKitUtil::boolString(true)};
  for (const auto& product : products_.value_or(Products{})) {
    if (!product) continue;
    fields.push_back("p");
    fields.push_back(TovelBillingKitUtil::currencyCodeForLocale(product->priceLocale()));
    fields.push_back(product->productIdentifier());
    fields.push_back(product->price().stringValue());
  }
  return TovelBillingKitUtil::encode(fields);
}

std::string TovelBillingKitIAPQueryResult::description() const {
  std::string text = TovelBillingKitResult::description();
  for (const auto& product : products_.value_or(Products{})) {
    if (!product) continue;
    text += Format(" %@-%@-%@-%@-%@", {product->productIdentifier(), product->localizedTitle(),
                                      product->localizedTitle(), product->price().stringValue(),
                                      TovelBillingKitUtil::currencyCodeForLocale(product->priceLocale())});
  }
  return text;
}

// --- TovelBillingKitLog ---------------------------------------------------------------

std::shared_ptr<TovelBillingKitLog> TovelBillingKitLog::init(std::optional<std::string> message, bool forPurchase) {
  return std::shared_ptr<TovelBillingKitLog>(new TovelBillingKitLog(std::move(message), forPurchase));
}

std::shared_ptr<TovelBillingKitLog> TovelBillingKitLog::log(std::optional<std::string> message, bool forPurchase) {
  return init(std::move(message), forPurchase);
}

std::string TovelBillingKitLog::encodedStringRepresentation() const {
  return TovelBillingKitUtil::encode({message_, TovelBillingKitUtil::boolString(purchaseInProgress_)});
}

std::string TovelBillingKitLog::description() const {
  std::string text = Format(" - (iap:%@)", {TovelBillingKitUtil::boolString(purchaseInProgress_)});
  text += Format(" - (message:%@)", {message_});
  return text;
}
