// The store's working: how it answers products requests, runs payments
// through the purchase sheet, keeps the unfinished transactions across
// launches and tells the observers.
//
// Every change is made under the store's one lock and written to the
// transaction file before the observers hear of it, so a launch killed at any
// moment finds in the file what the observers were or would have been told.
// Observers and request delegates are called on the main queue and never
// under the lock.
#include "store_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <platform/foundation/bundle.h>
#include <platform/foundation/device.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/log.h>
#include <platform/foundation/plist.h>
#include <platform/foundation/runloop.h>

namespace platform {
namespace {

constexpr std::size_t kMaxConfigurationBytes = 8 << 20;
constexpr std::size_t kMaxQueueFileBytes = 64 << 20;
// Transaction identifiers are numbers of 16 digits, as the device's store
// gives them; see nextIdentifierLocked().
constexpr std::uint64_t kFirstTransactionNumber = 1000000000000000ULL;

void StoreLog(const std::string& text) { Log("StoreKit: " + text); }

std::string StoreFolder() { return AppendPathComponent(AppContainerPath(), "StoreKit"); }
std::string QueueFilePath() { return AppendPathComponent(StoreFolder(), "transactions.plist"); }

// Moves a damaged file aside as "<path>.damaged-<time>[-n]", never over an
// earlier one. The new name, or "" when it could not move.
std::string KeepAside(const std::string& path) {
  const std::string base = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return target;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

std::shared_ptr<SKPaymentTransaction> Restored(const StoreKitStoredTransaction& stored) {
  auto payment = std::make_shared<SKMutablePayment>();
  payment->setProductIdentifier(stored.productIdentifier);
  payment->setApplicationUsername(stored.applicationUsername);
  payment->setQuantity(stored.quantity);
  std::shared_ptr<Error> error;
  if (stored.state == SKPaymentTransactionStateFailed) {
    error = SKErrorWithCode(stored.errorCode.value_or(SKErrorUnknown), stored.errorDescription);
  }
  return std::make_shared<SKPaymentTransaction>(stored.transactionIdentifier, payment,
                                                static_cast<SKPaymentTransactionState>(stored.state),
                                                Date{stored.date}, error);
}

StoreKitStoredTransaction Stored(const SKPaymentTransaction& transaction) {
  StoreKitStoredTransaction stored;
  stored.transactionIdentifier = transaction.transactionIdentifier().value_or("");
  stored.productIdentifier = transaction.payment()->productIdentifier().value_or("");
  stored.applicationUsername = transaction.payment()->applicationUsername();
  stored.quantity = transaction.payment()->quantity();
  stored.state = transaction.transactionState();
  stored.date = transaction.transactionDate().value_or(Date{}).timeIntervalSince1970;
  if (auto error = transaction.error()) {
    stored.errorCode = error->code();
    stored.errorDescription = error->localizedDescription();
  }
  return stored;
}

}  // namespace

StoreBackend& StoreBackend::shared() {
  // Never destroyed: a task on the main queue may still reach it at exit.
  static StoreBackend* const backend = new StoreBackend();
  return *backend;
}

void StoreBackend::post(std::function<void()> task) {
  ++pending_;
  DispatchMainAsync([this, task = std::move(task)] {
    // Counted down however the task ends, so that isIdle() cannot hang.
    struct Done {
      std::atomic<int>& pending;
      ~Done() { --pending; }
    } done{pending_};
    task();
  });
}

void StoreBackend::raiseIfSimulated(SKTestSession::StoreAPI api) {
  std::optional<Exception> exception;
  {
    std::lock_guard lock(mutex_);
    auto found = exceptions_.find(api);
    if (found != exceptions_.end()) exception = found->second;
  }
  if (exception) throw *exception;
}

// --- The catalogue ---------------------------------------------------------------

std::string StoreBackend::configurationPathLocked() const {
  if (configurationOverride_) return *configurationOverride_;
  if (const char* env = std::getenv("PLATFORM_STORE_CONFIGURATION"); env && *env) return env;
  return AppendPathComponent(Bundle::main().bundlePath(), "Products.storekit");
}

std::optional<std::string> StoreBackend::configurationFile() const {
  std::lock_guard lock(mutex_);
  return configurationPathLocked();
}

void StoreBackend::setConfigurationFile(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  configurationOverride_ = std::move(path);
  catalogueLoaded_ = false;
}

void StoreBackend::loadCatalogueLocked() {
  if (catalogueLoaded_) return;
  catalogueLoaded_ = true;
  catalogue_ = {};
  const std::string path = configurationPathLocked();
  std::string bytes, error;
  switch (ReadFileContents(path, kMaxConfigurationBytes, bytes, &error)) {
    case FileReadStatus::Missing:
      StoreLog("no StoreKit configuration file at " + path + "; the store has no products");
      return;
    case FileReadStatus::Failed:
      StoreLog("cannot read the StoreKit configuration file " + path + " (" + error + "); the store has no products");
      return;
    case FileReadStatus::Ok:
      break;
  }
  std::vector<std::string> problems;
  catalogue_ = ReadStoreKitConfiguration(bytes, path, &problems);
  for (const auto& problem : problems) StoreLog(problem);
}

void StoreBackend::start(const std::shared_ptr<SKProductsRequest>& request) {
  raiseIfSimulated(SKTestSession::StoreAPI::StartProductsRequest);
  {
    std::lock_guard lock(request->mutex_);
    if (request->started_) return;
    request->started_ = true;
  }
  // The task holds the request until it has answered: whoever started it
  // need not keep it.
  post([this, request] {
    std::shared_ptr<Error> error;
    std::vector<std::shared_ptr<SKProduct>> products;
    std::vector<std::string> invalid;
    {
      std::lock_guard lock(mutex_);
      error = productsError_;
      if (!error) {
        loadCatalogueLocked();
        const Locale locale(catalogue_.locale);
        for (const auto& product : catalogue_.products) {
          if (!request->productIdentifiers().count(product.productIdentifier)) continue;
          products.push_back(std::make_shared<SKProduct>(product.productIdentifier, product.localizedTitle,
                                                         product.localizedDescription, product.price, locale));
        }
        for (const auto& identifier : request->productIdentifiers()) {
          const bool known = std::any_of(products.begin(), products.end(),
                                         [&](const auto& p) { return p->productIdentifier() == identifier; });
          if (!known) invalid.push_back(identifier);
        }
      }
    }
    std::shared_ptr<SKProductsRequestDelegate> delegate;
    {
      std::lock_guard lock(request->mutex_);
      if (request->cancelled_) return;
      delegate = request->delegate_.lock();
    }
    if (!delegate) return;
    if (error) {
      delegate->request(request, error);
    } else {
      delegate->productsRequest(request, std::make_shared<SKProductsResponse>(std::move(products), std::move(invalid)));
    }
  });
}

// --- The queue and its file ----------------------------------------------------------

void StoreBackend::loadQueueLocked() {
  if (queueLoaded_) return;
  queueLoaded_ = true;
  const std::string path = QueueFilePath();
  std::string bytes, error;
  switch (ReadFileContents(path, kMaxQueueFileBytes, bytes, &error)) {
    case FileReadStatus::Missing:
      return;
    case FileReadStatus::Failed:
      // It may be sound: keep it, and never write over it from this process.
      writeBlocked_ = true;
      StoreLog("cannot read " + path + " (" + error +
               "); keeping it, and this launch's transactions are kept in memory only");
      return;
    case FileReadStatus::Ok:
      break;
  }
  auto file = DecodeStoreKitQueueFile(bytes, &error);
  if (!file) {
    const std::string kept = KeepAside(path);
    if (kept.empty()) {
      writeBlocked_ = true;
      StoreLog(path + " is damaged (" + error + ") and cannot be moved aside (" + std::strerror(errno) +
               "); keeping it, and this launch's transactions are kept in memory only");
    } else {
      StoreLog(path + " is damaged (" + error + "); kept it as " + kept + " and starting with no unfinished transactions");
    }
    return;
  }
  nextNumber_ = file->nextTransactionNumber;
  purchases_ = std::move(file->purchases);
  for (const auto& stored : file->transactions) {
    queue_.push_back(Restored(stored));
    if (stored.state == SKPaymentTransactionStatePurchasing) restoredPurchasing_.push_back(queue_.back());
  }
}

void StoreBackend::saveQueueLocked() {
  if (writeBlocked_) return;
  StoreKitQueueFile file;
  file.nextTransactionNumber = nextNumber_;
  file.purchases = purchases_;
  for (const auto& transaction : queue_) file.transactions.push_back(Stored(*transaction));
  std::string error;
  if (!CreateDirectories(StoreFolder()) ||
      !WritePropertyListFile(QueueFilePath(), EncodeStoreKitQueueFile(file), PropertyListFormat::XML, &error,
                             kPrivateFileMode)) {
    StoreLog("cannot write " + QueueFilePath() + " (" + (error.empty() ? "cannot make its folder" : error) + ")");
  }
}

void StoreBackend::writeReceiptLocked() {
  const auto path = Bundle::main().appStoreReceiptURL();
  if (!path) return;
  Array inApp;
  for (const auto& purchase : purchases_) {
    inApp.push_back(Dictionary{{"productIdentifier", purchase.productIdentifier},
                               {"transactionIdentifier", purchase.transactionIdentifier},
                               {"purchaseDate", Date{purchase.date}},
                               {"quantity", 1}});
  }
  const Bundle& bundle = Bundle::main();
  Dictionary receipt{{"bundleIdentifier", bundle.bundleIdentifier().value_or("")},
                     {"applicationVersion", bundle.objectForInfoDictionaryKey("CFBundleVersion").optionalString().value_or("")},
                     {"receiptCreationDate", Date::now()},
                     {"inApp", inApp}};
  std::string error;
  if (!CreateDirectories(StoreFolder()) ||
      !WritePropertyListFile(*path, receipt, PropertyListFormat::Binary, &error, kPrivateFileMode)) {
    StoreLog("cannot write the receipt " + *path + " (" + (error.empty() ? "cannot make its folder" : error) + ")");
  }
}

std::string StoreBackend::nextIdentifierLocked() {
  // Counted on from the file's number, and never below a number taken from
  // the clock, so that a store that starts afresh (its file was damaged)
  // gives no identifier again that an earlier one gave.
  const double now = std::max(0.0, Date::now().timeIntervalSince1970);
  const std::uint64_t fromClock = kFirstTransactionNumber + static_cast<std::uint64_t>(std::floor(std::min(now, 1e14) * 1000));
  const std::uint64_t number = std::max(nextNumber_, fromClock);
  nextNumber_ = number + 1;
  return std::to_string(number);
}

void StoreBackend::purchasedLocked(const std::shared_ptr<SKPaymentTransaction>& transaction) {
  transaction->moveTo(SKPaymentTransactionStatePurchased, nullptr);
  purchases_.push_back({transaction->transactionIdentifier().value_or(""),
                        transaction->payment()->productIdentifier().value_or(""), Date::now().timeIntervalSince1970});
  writeReceiptLocked();
}

void StoreBackend::addObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer) {
  if (!observer) return;
  Transactions offer, toAnswer;
  {
    std::lock_guard lock(mutex_);
    // An entry whose observer is gone may share the new one's address.
    std::erase_if(observers_, [](const ObserverEntry& entry) { return entry.observer.expired(); });
    const bool registered = std::any_of(observers_.begin(), observers_.end(),
                                        [&](const ObserverEntry& entry) { return entry.key == observer.get(); });
    if (registered) return;
    observers_.push_back({observer.get(), observer});
    loadQueueLocked();
    offer = queue_;
    toAnswer.swap(restoredPurchasing_);
  }
  if (!offer.empty()) post([this, offer, key = observer.get()] { notify(offer, key); });
  for (const auto& transaction : toAnswer) post([this, transaction] { resolve(transaction); });
}

void StoreBackend::removeObserver(const SKPaymentTransactionObserver* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [&](const ObserverEntry& entry) { return entry.key == observer; });
}

void StoreBackend::notify(const Transactions& transactions, const SKPaymentTransactionObserver* only) {
  std::vector<std::shared_ptr<SKPaymentTransactionObserver>> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : observers_) {
      if (only && entry.key != only) continue;
      if (auto observer = entry.observer.lock()) observers.push_back(std::move(observer));
    }
  }
  for (const auto& observer : observers) observer->paymentQueue(SKPaymentQueue::defaultQueue(), transactions);
}

void StoreBackend::addPayment(const std::shared_ptr<SKPayment>& payment) {
  raiseIfSimulated(SKTestSession::StoreAPI::AddPayment);
  if (!payment || !payment->productIdentifier() || payment->productIdentifier()->empty()) {
    throw Exception("NSInvalidArgumentException", "Invalid payment: the payment has no product identifier.",
                    std::nullopt);
  }
  // The queue keeps its own copy: the caller may change its payment later.
  auto copy = std::make_shared<SKPayment>(*payment);
  std::shared_ptr<SKPaymentTransaction> transaction;
  {
    std::lock_guard lock(mutex_);
    loadQueueLocked();
    transaction = std::make_shared<SKPaymentTransaction>(nextIdentifierLocked(), copy,
                                                         SKPaymentTransactionStatePurchasing, Date::now());
    queue_.push_back(transaction);
    saveQueueLocked();
  }
  post([this, transaction] { notify({transaction}); });
  post([this, transaction] { resolve(transaction); });
}

void StoreBackend::resolve(const std::shared_ptr<SKPaymentTransaction>& transaction) {
  {
    std::lock_guard lock(mutex_);
    if (transaction->transactionState() != SKPaymentTransactionStatePurchasing ||
        std::find(queue_.begin(), queue_.end(), transaction) == queue_.end()) {
      return;
    }
    loadCatalogueLocked();
    const std::string product = transaction->payment()->productIdentifier().value_or("");
    const bool known = std::any_of(catalogue_.products.begin(), catalogue_.products.end(),
                                   [&](const auto& p) { return p.productIdentifier == product; });
    if (!SKPaymentQueue::canMakePayments()) {
      transaction->moveTo(SKPaymentTransactionStateFailed, SKErrorWithCode(SKErrorPaymentNotAllowed));
    } else if (!known) {
      transaction->moveTo(SKPaymentTransactionStateFailed, SKErrorWithCode(SKErrorStoreProductNotAvailable));
    } else if (failOverride_.value_or(catalogue_.failTransactionsEnabled)) {
      transaction->moveTo(SKPaymentTransactionStateFailed, SKErrorWithCode(SKErrorUnknown));
    } else {
      SKTestSession::PurchaseAnswer answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      switch (answer.answer) {
        case SKTestSession::Answer::Approve:
          purchasedLocked(transaction);
          break;
        case SKTestSession::Answer::Cancel:
          transaction->moveTo(SKPaymentTransactionStateFailed, SKErrorWithCode(SKErrorPaymentCancelled));
          break;
        case SKTestSession::Answer::Fail:
          transaction->moveTo(SKPaymentTransactionStateFailed, SKErrorWithCode(answer.errorCode));
          break;
        case SKTestSession::Answer::Defer:
          transaction->moveTo(SKPaymentTransactionStateDeferred, nullptr);
          break;
      }
    }
    saveQueueLocked();
  }
  notify({transaction});
}

void StoreBackend::finish(const std::shared_ptr<SKPaymentTransaction>& transaction) {
  raiseIfSimulated(SKTestSession::StoreAPI::FinishTransaction);
  if (!transaction) return;
  if (transaction->transactionState() == SKPaymentTransactionStatePurchasing) {
    throw Exception("NSInternalInconsistencyException", "Cannot finish a purchasing transaction", std::nullopt);
  }
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  // Matched by identifier: a transaction object made by an earlier helper of
  // this process is the same transaction.
  const auto found = std::find_if(queue_.begin(), queue_.end(), [&](const auto& queued) {
    return queued == transaction || (transaction->transactionIdentifier() &&
                                     queued->transactionIdentifier() == transaction->transactionIdentifier());
  });
  if (found == queue_.end()) return;
  queue_.erase(found);
  saveQueueLocked();
}

StoreBackend::Transactions StoreBackend::transactions() {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  return queue_;
}

// --- The test session ------------------------------------------------------------------

bool StoreBackend::failTransactionsEnabled() {
  std::lock_guard lock(mutex_);
  loadCatalogueLocked();
  return failOverride_.value_or(catalogue_.failTransactionsEnabled);
}

void StoreBackend::setFailTransactionsEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  failOverride_ = enabled;
}

void StoreBackend::addAnswer(SKTestSession::PurchaseAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

bool StoreBackend::answerAskToBuy(const std::string& identifier, bool approve) {
  std::shared_ptr<SKPaymentTransaction> transaction;
  {
    std::lock_guard lock(mutex_);
    loadQueueLocked();
    const auto found = std::find_if(queue_.begin(), queue_.end(), [&](const auto& queued) {
      return queued->transactionIdentifier() == identifier &&
             queued->transactionState() == SKPaymentTransactionStateDeferred;
    });
    if (found == queue_.end()) return false;
    transaction = *found;
    if (approve) {
      purchasedLocked(transaction);
    } else {
      transaction->moveTo(SKPaymentTransactionStateFailed,
                          SKErrorWithCode(SKErrorPaymentCancelled, "The purchase was declined."));
    }
    saveQueueLocked();
  }
  post([this, transaction] { notify({transaction}); });
  return true;
}

void StoreBackend::setSimulatedError(std::shared_ptr<Error> error) {
  std::lock_guard lock(mutex_);
  productsError_ = std::move(error);
}

void StoreBackend::setSimulatedException(std::optional<Exception> exception, SKTestSession::StoreAPI api) {
  std::lock_guard lock(mutex_);
  exceptions_.erase(api);
  if (exception) exceptions_.emplace(api, *exception);
}

void StoreBackend::resetToDefaultState() {
  std::lock_guard lock(mutex_);
  answers_.clear();
  failOverride_.reset();
  productsError_.reset();
  exceptions_.clear();
}

void StoreBackend::clearTransactions() {
  std::lock_guard lock(mutex_);
  loadQueueLocked();
  queue_.clear();
  purchases_.clear();
  restoredPurchasing_.clear();
  saveQueueLocked();
  if (auto receipt = Bundle::main().appStoreReceiptURL()) ::unlink(receipt->c_str());
}

}  // namespace platform
