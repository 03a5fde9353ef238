// The billing kit's records: every outcome and every log line that the kit
// hands to the game's delegate.
//
// TovelBillingKitResult is an outcome (success flag, code, message);
// TovelBillingKitIAPQueryResult adds the products that a query found and
// TovelBillingKitIAPPurchaseResult the purchased transactions or one failure.
// TovelBillingKitLog is one log line. Each record renders itself two ways:
// description() (readable; also the text of a result's log record) and
// encodedStringRepresentation() (a delimited text of Base64 fields, see
// TovelBillingKitUtil.h), made anew at every call.
//
// The kit makes the records; the game receives them through its delegate and
// may keep them as long as it likes. A record holds the store objects it
// refers to.
//
//   void billingKitDidPurchase(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result) override {
//     sendToGameScript(result->encodedStringRepresentation());
//   }
//
// Threads: a record never changes after it is made, except a purchase
// result's retry flag (atomic), so records may be read from any thread. A
// purchase result reads the receipt file at each encoded string and each
// description.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/value.h>
#include <platform/storekit/product.h>

#include <TovelBillingKit/TovelBillingKitExport.h>

class TovelBillingKitLog;

class TOVEL_BILLING_KIT_EXPORT TovelBillingKitResult : public platform::Object {
 public:
  // init:code:message:
  static std::shared_ptr<TovelBillingKitResult> init(bool success, std::int64_t code, std::optional<std::string> message);

  bool success() const { return success_; }
  std::int64_t code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }

  // F(success flag) "|" F(message).
  virtual std::string encodedStringRepresentation() const;
  // "Result - (success:…) - (code:…) - (message:…)".
  std::string description() const override;
  // A new log record of the description, not marked as a purchase.
  virtual std::shared_ptr<TovelBillingKitLog> logRepresentation() const;

  std::string className() const override { return "TovelBillingKitResult"; }

 protected:
  TovelBillingKitResult(bool success, std::int64_t code, std::optional<std::string> message)
      : success_(success), code_(code), message_(std::move(message)) {}

 private:
  const bool success_;
  const std::int64_t code_;
  const std::optional<std::string> message_;
};

class TOVEL_BILLING_KIT_EXPORT TovelBillingKitIAPQueryResult : public TovelBillingKitResult {
 public:
  using Products = std::vector<std::shared_ptr<platform::SKProduct>>;

  // init: — success, code 0, "Products fetched successfully.", the products.
  static std::shared_ptr<TovelBillingKitIAPQueryResult> init(Products products);
  // init:code:message: — no products.
  static std::shared_ptr<TovelBillingKitIAPQueryResult> init(bool success, std::int64_t code,
                                                            std::optional<std::string> message);

  const std::optional<Products>& products() const { return products_; }

  // Success: F("true") and, per product, F("p") F(currency) F(identifier)
  // F(price); failure: F("false") alone.
  std::string encodedStringRepresentation() const override;
  // The base description, then " id-title-title-price-currency" per product.
  std::string description() const override;
  std::string className() const override { return "TovelBillingKitIAPQueryResult"; }

 private:
  TovelBillingKitIAPQueryResult(bool success, std::int64_t code, std::optional<std::string> message,
                                std::optional<Products> products)
      : TovelBillingKitResult(success, code, std::move(message)), products_(std::move(products)) {}

  const std::optional<Products> products_;
};

class TOVEL_BILLING_KIT_EXPORT TovelBillingKitLog : public platform::Object {
 public:
  // log:forPurchase: and init:forPurchase:
  static std::shared_ptr<TovelBillingKitLog> log(std::optional<std::string> message, bool forPurchase);
  static std::shared_ptr<TovelBillingKitLog> init(std::optional<std::string> message, bool forPurchase);

  bool purchaseInProgress() const { return purchaseInProgress_; }
  const std::optional<std::string>& message() const { return message_; }

  // F(message) "|" F(flag).
  std::string encodedStringRepresentation() const;
  // " - (iap:…) - (message:…)".
  std::string description() const override;
  std::string className() const override { return "TovelBillingKitLog"; }

 private:
  TovelBillingKitLog(std::optional<std::string> message, bool forPurchase)
      : purchaseInProgress_(forPurchase), message_(std::move(message)) {}

  const bool purchaseInProgress_;
  const std::optional<std::string> message_;
};
