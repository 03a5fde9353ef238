// The store's payment queue, payments and transactions (StoreKit's
// SKPaymentQueue, SKPayment, SKMutablePayment, SKPaymentTransaction and
// SKPaymentTransactionObserver).
//
// One default queue per process. A payment added to it becomes a transaction
// that goes purchasing (0) and then, by the purchase sheet's answer (see
// test_session.h), purchased (1), failed (2, with the store's error) or
// deferred (4, approved or declined later); it stays in the queue until it is
// finished. Unfinished transactions are kept in the app's container
// (StoreKit/transactions.plist, written atomically, mode 0600) and are offered
// again, in order, to each observer that registers, also in a later launch.
// A finished transaction is gone for good. Each purchase adds a record to the
// app's receipt (Bundle::appStoreReceiptURL()), rewritten atomically.
//
//   auto& queue = platform::SKPaymentQueue::defaultQueue();
//   queue.addTransactionObserver(observer);            // held weakly
//   auto payment = platform::SKMutablePayment::paymentWithProduct(product);
//   payment->setApplicationUsername("player-7");
//   queue.addPayment(payment);
//   // later, in observer->paymentQueue(queue, transactions):
//   queue.finishTransaction(transaction);
//
// As the device's store does, addPayment() of a payment without a product
// identifier and finishTransaction() of a purchasing transaction raise: they
// throw a platform::Exception, which the caller catches by reference.
//
// Threads: every operation may be called from any thread. Observers are called
// on the main thread (the main queue), never while the store holds a lock, so
// they may call back into the queue; an observer that is gone is never called.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/error.h>
#include <platform/foundation/value.h>
#include <platform/storekit/product.h>

namespace platform {

class SKPayment : public Object {
 public:
  SKPayment() = default;
  const std::optional<std::string>& productIdentifier() const { return productIdentifier_; }
  // The game's own text for the purchase; it comes back on the transaction's
  // payment.
  const std::optional<std::string>& applicationUsername() const { return applicationUsername_; }
  std::int64_t quantity() const { return quantity_; }
  std::string className() const override { return "SKPayment"; }

 protected:
  std::optional<std::string> productIdentifier_;
  std::optional<std::string> applicationUsername_;
  std::int64_t quantity_ = 1;
};

class SKMutablePayment : public SKPayment {
 public:
  static std::shared_ptr<SKMutablePayment> paymentWithProduct(const std::shared_ptr<SKProduct>& product);
  void setProductIdentifier(std::optional<std::string> identifier) { productIdentifier_ = std::move(identifier); }
  void setApplicationUsername(std::optional<std::string> username) { applicationUsername_ = std::move(username); }
  void setQuantity(std::int64_t quantity) { quantity_ = quantity; }
  std::string className() const override { return "SKMutablePayment"; }
};

enum SKPaymentTransactionState : std::int64_t {
  SKPaymentTransactionStatePurchasing = 0,
  SKPaymentTransactionStatePurchased = 1,
  SKPaymentTransactionStateFailed = 2,
  SKPaymentTransactionStateRestored = 3,
  SKPaymentTransactionStateDeferred = 4,
};

class SKPaymentTransaction : public Object {
 public:
  // Made by the store; tests may make their own (a transaction made this way
  // is in no queue).
  SKPaymentTransaction(std::optional<std::string> transactionIdentifier, std::shared_ptr<const SKPayment> payment,
                       SKPaymentTransactionState state, std::optional<Date> transactionDate,
                       std::shared_ptr<Error> error = nullptr);

  const std::optional<std::string>& transactionIdentifier() const { return transactionIdentifier_; }
  // When the transaction was added to the queue, by the process clock.
  const std::optional<Date>& transactionDate() const { return transactionDate_; }
  const std::shared_ptr<const SKPayment>& payment() const { return payment_; }
  // The current state; the store moves it on.
  SKPaymentTransactionState transactionState() const;
  // The store's error of a failed transaction, else nothing.
  std::shared_ptr<Error> error() const;

  std::string description() const override;
  std::string className() const override { return "SKPaymentTransaction"; }

 private:
  friend class StoreBackend;
  void moveTo(SKPaymentTransactionState state, std::shared_ptr<Error> error);

  const std::optional<std::string> transactionIdentifier_;
  const std::shared_ptr<const SKPayment> payment_;
  const std::optional<Date> transactionDate_;
  mutable std::mutex mutex_;
  SKPaymentTransactionState state_;
  std::shared_ptr<Error> error_;
};

class SKPaymentQueue;

class SKPaymentTransactionObserver {
 public:
  virtual ~SKPaymentTransactionObserver() = default;
  // paymentQueue:updatedTransactions: — the transactions whose state changed,
  // in order.
  virtual void paymentQueue(SKPaymentQueue& queue,
                            const std::vector<std::shared_ptr<SKPaymentTransaction>>& updatedTransactions) = 0;
};

class SKPaymentQueue {
 public:
  static SKPaymentQueue& defaultQueue();
  // Whether the user may pay: the device fact PaymentsAllowed.
  static bool canMakePayments();

  // Registers the observer (held weakly; once registered, adding it again
  // changes nothing) and offers it the queue's unfinished transactions.
  void addTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer);
  // Unregisters the observer; safe from its destructor.
  void removeTransactionObserver(const SKPaymentTransactionObserver* observer);
  void addPayment(const std::shared_ptr<SKPayment>& payment);
  // Removes the transaction from the queue for good; a transaction that is
  // not in the queue (finished already) is left alone.
  void finishTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction);
  // The unfinished transactions, in the order they were added.
  std::vector<std::shared_ptr<SKPaymentTransaction>> transactions() const;

  SKPaymentQueue(const SKPaymentQueue&) = delete;
  SKPaymentQueue& operator=(const SKPaymentQueue&) = delete;

 private:
  SKPaymentQueue() = default;
};

}  // namespace platform
