// TovelBillingKitIAPPurchaseResult: the outcome of a purchase, as the billing
// kit hands it to the game's delegate: the purchased transactions reported
// together (a success), or one failure with its product and, when it came
// from the store, its failed transaction.
//
// The kit makes it (see TovelBillingKitIAPHelper.h for which situation makes
// which); the game receives it and may keep it. `retry` tells the game
// whether the transactions are handed over again (a re-delivery); it is the
// one field the holder may still change.
//
//   auto result = TovelBillingKitIAPPurchaseResult::initWithSuccessfulTransactions({transaction}, false);
//   result->encodedStringRepresentation();   // "<id>|<product>|<payload>|<receipt>|#false", each field Base64
//
// Threads: readable from any thread; setRetry() is atomic. receipt(), and so
// every encoded string and description, reads the receipt file anew.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/storekit/payment_queue.h>

#include <TovelBillingKit/TovelBillingKitExport.h>
#include <TovelBillingKit/TovelBillingKitResult.h>

class TOVEL_BILLING_KIT_EXPORT TovelBillingKitIAPPurchaseResult : public TovelBillingKitResult {
 public:
  using Transaction = std::shared_ptr<platform::SKPaymentTransaction>;
  using Transactions = std::vector<Transaction>;

  // Success, code 0, "Product(s) purchased successfully.".
  static std::shared_ptr<TovelBillingKitIAPPurchaseResult> initWithSuccessfulTransactions(Transactions transactions,
                                                                                         bool retry);
  // A failed transaction; `product` is read from its payment now.
  static std::shared_ptr<TovelBillingKitIAPPurchaseResult> initWithErrorCode(std::int64_t code,
                                                                            std::optional<std::string> message,
                                                                            Transaction transaction, bool retry);
  // A failure without a transaction; retry false.
  static std::shared_ptr<TovelBillingKitIAPPurchaseResult> initWithErrorCode(std::int64_t code,
                                                                            std::optional<std::string> message,
                                                                            std::optional<std::string> product);
  // init:code:message: — retry false, nothing else.
  static std::shared_ptr<TovelBillingKitIAPPurchaseResult> init(bool success, std::int64_t code,
                                                               std::optional<std::string> message);

  bool retry() const { return retry_.load(); }
  void setRetry(bool retry) { retry_.store(retry); }
  const Transaction& transaction() const { return transaction_; }
  const std::optional<Transactions>& successfulTransactions() const { return successfulTransactions_; }
  const std::optional<std::string>& product() const { return product_; }
  // The failed transaction's payload (its payment's applicationUsername).
  std::optional<std::string> payload() const;
  // The store receipt file's bytes in Base64 (one line), read now; nothing
  // when there is no receipt to read.
  std::optional<std::string> receipt() const;
  // " - (retry:…) - (transaction:…) - (date:…) - (payload:…) - (receipt:…)".
  std::string prepareTransactionDescription(const Transaction& transaction,
                                            const std::optional<std::string>& receipt) const;

  // Success: the transaction string (TovelBillingKitUtil::encodeTransactions);
  // failure: F(error-code text) F(message) F(product) F(retry flag).
  std::string encodedStringRepresentation() const override;
  std::string description() const override;
  // A new log record of the description, marked as a purchase.
  std::shared_ptr<TovelBillingKitLog> logRepresentation() const override;
  std::string className() const override { return "TovelBillingKitIAPPurchaseResult"; }

 private:
  TovelBillingKitIAPPurchaseResult(bool success, std::int64_t code, std::optional<std::string> message)
      : TovelBillingKitResult(success, code, std::move(message)) {}

  std::atomic<bool> retry_{false};
  Transaction transaction_;
  std::optional<Transactions> successfulTransactions_;
  std::optional<std::string> product_;
};
