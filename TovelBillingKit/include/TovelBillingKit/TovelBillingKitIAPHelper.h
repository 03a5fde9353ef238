// TovelBillingKitIAPHelper: the billing kit's working half, between the game
// and the platform store: product queries, purchases, and the report,
// consumption and re-delivery of purchased transactions.
//
// The game takes the one shared helper from TovelBillingKit::defaultIAPHelper()
// (which registers it as the store's transaction observer at once), sets its
// delegate with initializeBillingKitWithDelegate() and drives it. Every
// outcome reaches the delegate as a result record and every step as a log
// record. A purchased transaction stays unfinished in the store's queue, also
// across launches, until the game consumes it; those that the store delivers
// before the first purchase of the helper's life that reaches the payment
// step are neither reported nor finished and wait for
// retryAllUnfinishedPurchases(), a purchase of the same product or a consume.
// Failed transactions are always finished, and reported only after that
// first payment step.
//
//   class Shop : public TovelBillingKitIAPHelperDelegate { ... };
//   auto shop = std::make_shared<Shop>();
//   auto helper = TovelBillingKit::defaultIAPHelper();
//   helper->initializeBillingKitWithDelegate(shop);   // held weakly: keep `shop`
//   helper->startPurchaseWithIdentifier("com.example.gems100", "player-7");
//   // later, in Shop::billingKitDidPurchase: grant the gems, then
//   helper->consumeUnfinishedPurchaseWithTransactionIdentifier(transactionId);
//
// The helper unregisters from the store when it is destroyed. A helper that
// the game still holds after revokeDefaultIAPHelper() stays registered and
// goes on reporting to its delegate until it is released.
//
// Threads: the kit has no threads of its own and takes no lock. Call the
// helper from one thread (the main thread); outcomes that need no answer of
// the store reach the delegate before the call returns, the others on the
// main thread, where the store calls back. The delegate may call the helper
// again from inside its operations. Only the pending purchase is read and
// written atomically.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/value.h>
#include <platform/storekit/payment_queue.h>
#include <platform/storekit/product.h>

#include <TovelBillingKit/TovelBillingKitExport.h>
#include <TovelBillingKit/TovelBillingKitIAPPurchaseResult.h>
#include <TovelBillingKit/TovelBillingKitResult.h>

// Implemented by the game; every operation is required and called
// synchronously from inside the helper operation or store callback that
// produced the report.
class TOVEL_BILLING_KIT_EXPORT TovelBillingKitIAPHelperDelegate {
 public:
  virtual ~TovelBillingKitIAPHelperDelegate();
  // Every initializeBillingKitWithDelegate().
  virtual void billingKitDidInitialize(const std::shared_ptr<TovelBillingKitResult>& result) = 0;
  // The outcome of a product query.
  virtual void billingKitDidQueryInventory(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result) = 0;
  // The outcome of a purchase, each report of purchased transactions, each
  // reported failed transaction.
  virtual void billingKitDidPurchase(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result) = 0;
  // Every log line of the kit.
  virtual void billingKitLogRequest(const std::shared_ptr<TovelBillingKitLog>& log) = 0;
};

// A purchase waiting for its product to be fetched.
class TOVEL_BILLING_KIT_EXPORT TovelBillingKitIAPRequest : public platform::Object {
 public:
  static std::shared_ptr<TovelBillingKitIAPRequest> initWithIdentifier(std::optional<std::string> identifier,
                                                                      std::optional<std::string> andPayload);
  const std::optional<std::string>& productIdentifier() const { return productIdentifier_; }
  const std::optional<std::string>& payload() const { return payload_; }
  std::string className() const override { return "TovelBillingKitIAPRequest"; }

 private:
  TovelBillingKitIAPRequest(std::optional<std::string> identifier, std::optional<std::string> payload)
      : productIdentifier_(std::move(identifier)), payload_(std::move(payload)) {}
  const std::optional<std::string> productIdentifier_;
  const std::optional<std::string> payload_;
};

class TOVEL_BILLING_KIT_EXPORT TovelBillingKitIAPHelper : public platform::Object,
                                                          public platform::SKProductsRequestDelegate,
                                                          public platform::SKPaymentTransactionObserver,
                                                          public std::enable_shared_from_this<TovelBillingKitIAPHelper> {
 public:
  using Transaction = std::shared_ptr<platform::SKPaymentTransaction>;
  using Transactions = std::vector<Transaction>;
  using Products = std::vector<std::shared_ptr<platform::SKProduct>>;

  // A new helper, registered exactly once as the default payment queue's
  // transaction observer, with an empty cache, no delegate and no pending
  // purchase. TovelBillingKit::defaultIAPHelper() makes the shared one.
  static std::shared_ptr<TovelBillingKitIAPHelper> init();
  ~TovelBillingKitIAPHelper() override;

  // --- Host operations -------------------------------------------------------
  void initializeBillingKitWithDelegate(const std::shared_ptr<TovelBillingKitIAPHelperDelegate>& delegate);
  void queryInventoryForIdentifiers(const std::optional<std::vector<std::string>>& identifiers);
  void startPurchaseWithIdentifier(const std::optional<std::string>& identifier,
                                   const std::optional<std::string>& andPayload);
  // True when a purchased transaction with that identifier was finished
  // without an exception.
  bool consumeUnfinishedPurchaseWithTransactionIdentifier(const std::optional<std::string>& identifier);
  void retryAllUnfinishedPurchases();
  void consumeAllUnfinishedPurchases();

  // --- Store callbacks ---------------------------------------------------------
  void productsRequest(const std::shared_ptr<platform::SKProductsRequest>& request,
                       const std::shared_ptr<platform::SKProductsResponse>& didReceiveResponse) override;
  void request(const std::shared_ptr<platform::SKProductsRequest>& request,
               const std::shared_ptr<platform::Error>& didFailWithError) override;
  void paymentQueue(platform::SKPaymentQueue& queue, const Transactions& updatedTransactions) override;

  // --- Steps -------------------------------------------------------------------
  Transaction getPurchasedTransactionWithProductIdentifier(const std::optional<std::string>& identifier) const;
  void completeTransactions(const Transactions& transactions, bool retry);
  void failTransaction(const Transaction& transaction, bool retry);
  bool finishTransaction(const Transaction& transaction);

  // --- Fields ------------------------------------------------------------------
  std::shared_ptr<TovelBillingKitIAPHelperDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<TovelBillingKitIAPHelperDelegate>& delegate) { delegate_ = delegate; }
  // The product cache: one product object per identifier, the first seen.
  const Products& products() const { return products_; }
  void setProducts(Products products) { products_ = std::move(products); }
  std::shared_ptr<TovelBillingKitIAPRequest> fetchThisProductToPurchase() const { return fetchThisProductToPurchase_.load(); }
  void setFetchThisProductToPurchase(std::shared_ptr<TovelBillingKitIAPRequest> request) {
    fetchThisProductToPurchase_.store(std::move(request));
  }
  bool startPurchaseCalledOnce() const { return startPurchaseCalledOnce_; }
  void setStartPurchaseCalledOnce(bool called) { startPurchaseCalledOnce_ = called; }

  std::string className() const override { return "TovelBillingKitIAPHelper"; }

 private:
  TovelBillingKitIAPHelper() = default;

  // A log line, and the deliveries of the three kinds of result (each: its
  // log record, then the delegate operation), each to the delegate of the
  // moment.
  void writeLine(const std::string& text, bool purchaseInProgress);
  void sendLog(const std::shared_ptr<TovelBillingKitLog>& log);
  void deliver(const std::shared_ptr<TovelBillingKitResult>& result);
  void deliver(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result);
  void deliver(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result);
  void sendQuery(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result);
  void sendPurchase(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result);
  std::shared_ptr<platform::SKProduct> cachedProduct(const std::string& identifier) const;
  void addToCache(const Products& products);

  std::weak_ptr<TovelBillingKitIAPHelperDelegate> delegate_;
  Products products_;
  std::atomic<std::shared_ptr<TovelBillingKitIAPRequest>> fetchThisProductToPurchase_;
  bool startPurchaseCalledOnce_ = false;
};
