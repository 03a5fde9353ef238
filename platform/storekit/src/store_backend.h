// The store behind the public classes: the catalogue, the payment queue and
// its file, the receipt, the observers and the test session's script. One
// per process. Not installed.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <platform/storekit/payment_queue.h>
#include <platform/storekit/product.h>
#include <platform/storekit/store_files.h>
#include <platform/storekit/test_session.h>

namespace platform {

class StoreBackend {
 public:
  static StoreBackend& shared();

  // Products requests.
  void start(const std::shared_ptr<SKProductsRequest>& request);

  // The payment queue.
  void addObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer);
  void removeObserver(const SKPaymentTransactionObserver* observer);
  void addPayment(const std::shared_ptr<SKPayment>& payment);
  void finish(const std::shared_ptr<SKPaymentTransaction>& transaction);
  std::vector<std::shared_ptr<SKPaymentTransaction>> transactions();

  // The test session.
  void setConfigurationFile(std::optional<std::string> path);
  std::optional<std::string> configurationFile() const;
  bool failTransactionsEnabled();
  void setFailTransactionsEnabled(bool enabled);
  void addAnswer(SKTestSession::PurchaseAnswer answer);
  bool answerAskToBuy(const std::string& identifier, bool approve);
  void setSimulatedError(std::shared_ptr<Error> error);
  void setSimulatedException(std::optional<Exception> exception, SKTestSession::StoreAPI api);
  void resetToDefaultState();
  void clearTransactions();
  bool isIdle() const { return pending_.load() == 0; }

 private:
  StoreBackend() = default;
  using Transactions = std::vector<std::shared_ptr<SKPaymentTransaction>>;
  struct ObserverEntry {
    const SKPaymentTransactionObserver* key;
    std::weak_ptr<SKPaymentTransactionObserver> observer;
  };

  // Runs the task on the main queue, counted until it has run.
  void post(std::function<void()> task);
  void raiseIfSimulated(SKTestSession::StoreAPI api);
  // Main thread: the purchase sheet's answer for a purchasing transaction.
  void resolve(const std::shared_ptr<SKPaymentTransaction>& transaction);
  // Main thread: tells the observers (or only `only`, while registered).
  void notify(const Transactions& transactions, const SKPaymentTransactionObserver* only = nullptr);

  std::string configurationPathLocked() const;
  void loadCatalogueLocked();
  void loadQueueLocked();
  void saveQueueLocked();
  void purchasedLocked(const std::shared_ptr<SKPaymentTransaction>& transaction);
  void writeReceiptLocked();
  std::string nextIdentifierLocked();

  mutable std::mutex mutex_;
  std::optional<std::string> configurationOverride_;
  bool catalogueLoaded_ = false;
  StoreKitConfiguration catalogue_;
  std::optional<bool> failOverride_;

  bool queueLoaded_ = false;
  bool writeBlocked_ = false;  // the file is there but could not be read: never written over
  std::uint64_t nextNumber_ = 0;
  Transactions queue_;
  std::vector<StoreKitStoredPurchase> purchases_;
  Transactions restoredPurchasing_;  // answered once an observer is there to hear it

  std::vector<ObserverEntry> observers_;
  std::deque<SKTestSession::PurchaseAnswer> answers_;
  std::shared_ptr<Error> productsError_;
  std::map<SKTestSession::StoreAPI, Exception> exceptions_;
  std::atomic<int> pending_{0};
};

}  // namespace platform
