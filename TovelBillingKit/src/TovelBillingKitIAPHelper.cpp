// The helper between the game and the store. Each operation below follows
// one fixed order of reports: which log line comes first, and whether a
// result's log record goes before or after the result itself, is part of
// what the game sees and relies on.
#include <TovelBillingKit/TovelBillingKitIAPHelper.h>

#include <set>

#include <platform/foundation/format.h>

using platform::Format;

namespace {

std::optional<std::string> ProductOf(const TovelBillingKitIAPHelper::Transaction& transaction) {
  return transaction->payment()->productIdentifier();
}

std::string ExceptionText(const platform::Exception& exception) {
  return Format("Exception (%@) %@", {exception.name(), exception.description()});
}

}  // namespace

// Defined out of line because it is the interface's one virtual function that is not pure, so the
// vtable and type information are emitted here, once, inside the library.
TovelBillingKitIAPHelperDelegate::~TovelBillingKitIAPHelperDelegate() = default;

std::shared_ptr<TovelBillingKitIAPRequest> TovelBillingKitIAPRequest::initWithIdentifier(
    std::optional<std::string> identifier, std::optional<std::string> andPayload) {
  // The constructor is private, which std::make_shared cannot reach, hence the plain new handed
  // straight to the owning pointer.
  return std::shared_ptr<TovelBillingKitIAPRequest>(
      new TovelBillingKitIAPRequest(std::move(identifier), std::move(andPayload)));
}

std::shared_ptr<TovelBillingKitIAPHelper> TovelBillingKitIAPHelper::init() {
  std::shared_ptr<TovelBillingKitIAPHelper> helper(new TovelBillingKitIAPHelper());
  // Removed first, so that the helper is registered exactly once.
  auto& queue = platform::SKPaymentQueue::defaultQueue();
  queue.removeTransactionObserver(helper.get());
  // Registration comes after the shared_ptr owns the object: the host operations call
  // shared_from_this(), which throws std::bad_weak_ptr on an object without an owner, and a
  // callback may lead into them.
  queue.addTransactionObserver(helper);
  return helper;
}

// The store must never call a helper that is gone: unregister on the way out.
TovelBillingKitIAPHelper::~TovelBillingKitIAPHelper() {
  // The raw pointer is needed here: during destruction the last owner is already gone and
  // shared_from_this() would throw.
  platform::SKPaymentQueue::defaultQueue().removeTransactionObserver(this);
}

// --- Reports ---------------------------------------------------------------------------

void TovelBillingKitIAPHelper::sendLog(const std::shared_ptr<TovelBillingKitLog>& log) {
  // The locked pointer keeps the delegate alive for the length of the call. Once the game has
  // released its delegate, lock() yields null and the report is dropped, not queued.
  if (auto delegate = delegate_.lock()) delegate->billingKitLogRequest(log);
}

void TovelBillingKitIAPHelper::writeLine(const std::string& text, bool purchaseInProgress) {
  // The record is built only when someone will receive it.
  if (auto delegate = delegate_.lock()) delegate->billingKitLogRequest(TovelBillingKitLog::log(text, purchaseInProgress));
}

void TovelBillingKitIAPHelper::sendQuery(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result) {
  if (auto delegate = delegate_.lock()) delegate->billingKitDidQueryInventory(result);
}

void TovelBillingKitIAPHelper::sendPurchase(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result) {
  if (auto delegate = delegate_.lock()) delegate->billingKitDidPurchase(result);
}

void TovelBillingKitIAPHelper::deliver(const std::shared_ptr<TovelBillingKitResult>& result) {
  // The delegate is locked anew for the second report because the log callback may replace or
  // release it. The result then goes to whichever delegate is set at that moment, or to nobody.
  if (auto delegate = delegate_.lock()) delegate->billingKitLogRequest(result->logRepresentation());
  if (auto delegate = delegate_.lock()) delegate->billingKitDidInitialize(result);
}

void TovelBillingKitIAPHelper::deliver(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result) {
  if (auto delegate = delegate_.lock()) delegate->billingKitLogRequest(result->logRepresentation());
  sendQuery(result);
}

void TovelBillingKitIAPHelper::deliver(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result) {
  // Rendering a purchase result reads the receipt file, so logRepresentation() is called only
  // inside the check for a delegate.
  if (auto delegate = delegate_.lock()) delegate->billingKitLogRequest(result->logRepresentation());
  sendPurchase(result);
}

// --- Host operations ----------------------------------------------------------------------

void TovelBillingKitIAPHelper::initializeBillingKitWithDelegate(
    const std::shared_ptr<TovelBillingKitIAPHelperDelegate>& delegate) {
  const auto self = shared_from_this();  // the delegate may revoke the shared helper meanwhile
  // To the new delegate directly: it is not stored yet.
  if (delegate) delegate->billingKitLogRequest(TovelBillingKitLog::log("Initialize BillingKit started.", false));
  auto result = TovelBillingKitResult::init(true, 0, "Tovel Billing Kit initialized successfully.");
  // Must precede deliver(), which reads the stored delegate; otherwise the previous one would get
  // the result. A null delegate clears the field, and the result and its log record are then
  // dropped.
  setDelegate(delegate);
  deliver(result);
}

void TovelBillingKitIAPHelper::queryInventoryForIdentifiers(const std::optional<std::vector<std::string>>& identifiers) {
  const auto self = shared_from_this();
  writeLine("Fetch products started.", false);
  // Answered at once with code 5, without asking the store.
  if (!identifiers || identifiers->empty()) {
    deliver(TovelBillingKitIAPQueryResult::init(false, 5, "Null or empty product identifier list."));
    return;
  }
  // The set removes duplicates before the store is asked: {"b", "a", "b"} becomes {"a", "b"}. Only
  // platform exceptions are turned into a result below; others pass through to the caller.
  try {
    // The store keeps the request until it answers; several may run at once,
    // and an answer is handled only by what it holds.
    auto request = platform::SKProductsRequest::initWithProductIdentifiers(
        std::set<std::string>(identifiers->begin(), identifiers->end()));
    request->setDelegate(self);
    // A normal return means only that the request was started. Its outcome arrives later in
    // productsRequest() or request().
    request->start();
  } catch (const platform::Exception& exception) {
    deliver(TovelBillingKitIAPQueryResult::init(false, 1, ExceptionText(exception)));
  }
}

void TovelBillingKitIAPHelper::startPurchaseWithIdentifier(const std::optional<std::string>& identifier,
                                                           const std::optional<std::string>& andPayload) {
  const auto self = shared_from_this();
  writeLine(Format("Purchase started. %@ - %@", {identifier, andPayload}), true);
  if (!identifier || identifier->empty()) {
    deliver(TovelBillingKitIAPPurchaseResult::initWithErrorCode(5, "Null or empty product identifier.", identifier));
    return;
  }
  // This check stands before canMakePayments(), so goods already paid for can be handed over even
  // where new payments are not allowed. The payload given to this call is not used here: the
  // report carries the one stored with the earlier payment.
  if (auto purchased = getPurchasedTransactionWithProductIdentifier(identifier)) {
    // Bought before and not consumed: hand it over again instead of paying twice.
    completeTransactions({purchased}, true);
    return;
  }
  if (!platform::SKPaymentQueue::canMakePayments()) {
    deliver(TovelBillingKitIAPPurchaseResult::initWithErrorCode(
        4, "This device is not able or allowed to make payments.", identifier));
    return;
  }
  if (auto product = cachedProduct(*identifier)) {
    // Set before addPayment(), so that any update the queue sends for this payment already passes
    // the gates in completeTransactions() and failTransaction(). The helper does not set it back
    // to false, even when the payment throws.
    startPurchaseCalledOnce_ = true;
    try {
      auto payment = platform::SKMutablePayment::paymentWithProduct(product);
      // The payload travels with the payment as its application username; the purchase result's
      // payload() reads it back from there.
      payment->setApplicationUsername(andPayload);
      platform::SKPaymentQueue::defaultQueue().addPayment(payment);
    } catch (const platform::Exception& exception) {
      // This form of init carries neither product nor transaction, so the game gets just code 1
      // and the exception text.
      deliver(TovelBillingKitIAPPurchaseResult::init(false, 1, ExceptionText(exception)));
    }
    return;
  }
  // Fetched first; the products response goes on with the purchase.
  setFetchThisProductToPurchase(TovelBillingKitIAPRequest::initWithIdentifier(identifier, andPayload));
  // The pending request is stored before this call so that the response can find it. There is a
  // single slot: a later purchase of another uncached product replaces the request held there.
  queryInventoryForIdentifiers(std::vector<std::string>{*identifier});
}

bool TovelBillingKitIAPHelper::consumeUnfinishedPurchaseWithTransactionIdentifier(
    const std::optional<std::string>& identifier) {
  const auto self = shared_from_this();
  for (const auto& transaction : platform::SKPaymentQueue::defaultQueue().transactions()) {
    // An absent identifier matches nothing. Without that first test, two absent optionals would
    // compare equal. The state test keeps transactions that are not in the purchased state from
    // being finished here.
    if (identifier && transaction->transactionIdentifier() == identifier &&
        transaction->transactionState() == platform::SKPaymentTransactionStatePurchased) {
      // False can therefore mean two things to the caller: no match was found, or the match was
      // found and finishing it threw. Only the second writes a log line.
      return finishTransaction(transaction);
    }
  }
  return false;
}

void TovelBillingKitIAPHelper::retryAllUnfinishedPurchases() {
  const auto self = shared_from_this();
  const auto transactions = platform::SKPaymentQueue::defaultQueue().transactions();
  // The count covers the whole queue, whatever the state. With two purchased transactions and one
  // still purchasing, the line says 3 while two are handed over.
  writeLine(Format("Unfinished transaction count = %lu.", {transactions.size()}), false);
  Transactions purchased;
  for (const auto& transaction : transactions) {
    if (transaction->transactionState() == platform::SKPaymentTransactionStatePurchased) purchased.push_back(transaction);
  }
  // All go out in one result. Passing true opens the gate in completeTransactions(), so this works
  // before any purchase was started. With nothing purchased the game sees the count line and no
  // result.
  if (!purchased.empty()) completeTransactions(purchased, true);
}

void TovelBillingKitIAPHelper::consumeAllUnfinishedPurchases() {
  const auto self = shared_from_this();
  // The loop runs over a local copy, because finishing a transaction changes the store's queue and
  // the delegate's log callback may call the helper again.
  const auto transactions = platform::SKPaymentQueue::defaultQueue().transactions();
  writeLine(Format("Unfinished transaction count = %lu.", {transactions.size()}), false);
  for (const auto& transaction : transactions) {
    // The return value is not needed: finishTransaction() logs an exception itself, and the loop
    // goes on with the next transaction.
    if (transaction->transactionState() == platform::SKPaymentTransactionStatePurchased) finishTransaction(transaction);
  }
}

// --- Store callbacks ---------------------------------------------------------------------------

void TovelBillingKitIAPHelper::productsRequest(const std::shared_ptr<platform::SKProductsRequest>& /*request*/,
                                               const std::shared_ptr<platform::SKProductsResponse>& didReceiveResponse) {
  // A missing response is treated like one without products.
  const Products products = didReceiveResponse ? didReceiveResponse->products() : Products{};
  if (products.empty()) {
    // Here alone the result goes before its log record.
    if (auto pending = fetchThisProductToPurchase()) {
      auto result = TovelBillingKitIAPPurchaseResult::initWithErrorCode(5, "No products found.", pending->productIdentifier());
      sendPurchase(result);
      if (delegate_.lock()) sendLog(result->logRepresentation());
      setFetchThisProductToPurchase(nullptr);
    } else {
      auto result = TovelBillingKitIAPQueryResult::init(false, 5, "No products found.");
      sendQuery(result);
      if (delegate_.lock()) sendLog(result->logRepresentation());
    }
    return;
  }
  auto result = TovelBillingKitIAPQueryResult::init(products);
  if (delegate_.lock()) sendLog(result->logRepresentation());
  // Must come before the purchase is resumed: startPurchaseWithIdentifier() then finds the product
  // in the cache and pays. Without this step it would miss again and send another query.
  addToCache(products);
  // The local pointer keeps the request alive while references to its identifier and payload are
  // passed on below, even if a delegate callback replaces the pending request.
  const auto pending = fetchThisProductToPurchase();
  // Only the first product is compared, since a fetch made for a purchase asks for a single
  // identifier. With "gems100" pending, an answer that starts with "gems500" is reported as a
  // query result and the purchase goes on waiting.
  if (pending && pending->productIdentifier() && *pending->productIdentifier() == products.front()->productIdentifier()) {
    startPurchaseWithIdentifier(pending->productIdentifier(), pending->payload());
    setFetchThisProductToPurchase(nullptr);
    return;
  }
  sendQuery(result);
}

void TovelBillingKitIAPHelper::request(const std::shared_ptr<platform::SKProductsRequest>& /*request*/,
                                       const std::shared_ptr<platform::Error>& didFailWithError) {
  // Without an error object the result has code 0, the same code as a success, so the success flag
  // is what tells the two apart.
  const std::int64_t code = didFailWithError ? didFailWithError->code() : 0;
  std::optional<std::string> message;
  if (didFailWithError) message = didFailWithError->localizedDescription();
  // A store error is reported as a query result, also when the fetch was begun by
  // startPurchaseWithIdentifier().
  deliver(TovelBillingKitIAPQueryResult::init(false, code, message));
}

void TovelBillingKitIAPHelper::paymentQueue(platform::SKPaymentQueue& /*queue*/, const Transactions& updatedTransactions) {
  // Purchased transactions are collected and reported together after the loop, while failures are
  // handled one by one as they are met. An update of bought A, failed B, bought C gives first the
  // failure of B, then one success with A and C.
  Transactions purchased;
  for (const auto& transaction : updatedTransactions) {
    switch (transaction->transactionState()) {
      case platform::SKPaymentTransactionStatePurchased:
        purchased.push_back(transaction);
        break;
      case platform::SKPaymentTransactionStateFailed:
        failTransaction(transaction, false);
        break;
      default:  // purchasing, restored and deferred are the store's business
        break;
    }
  }
  if (!purchased.empty()) completeTransactions(purchased, false);
}

// --- Steps ---------------------------------------------------------------------------------------

TovelBillingKitIAPHelper::Transaction TovelBillingKitIAPHelper::getPurchasedTransactionWithProductIdentifier(
    const std::optional<std::string>& identifier) const {
  // The first match in queue order wins, so several unconsumed purchases of one product are handed
  // over one per call until that one is consumed.
  for (const auto& transaction : platform::SKPaymentQueue::defaultQueue().transactions()) {
    if (ProductOf(transaction) == identifier &&
        transaction->transactionState() == platform::SKPaymentTransactionStatePurchased) {
      return transaction;
    }
  }
  return nullptr;
}

void TovelBillingKitIAPHelper::completeTransactions(const Transactions& transactions, bool retry) {
  // Delivered before the first payment step of this helper (left by an earlier
  // launch, say): held in the store's queue for a re-delivery or a consume.
  if (!retry && !startPurchaseCalledOnce_) return;
  auto result = TovelBillingKitIAPPurchaseResult::initWithSuccessfulTransactions(transactions, retry);
  // The order is the result's log record, one line per transaction, then the result itself.
  if (delegate_.lock()) sendLog(result->logRepresentation());
  for (const auto& transaction : transactions) {
    writeLine(Format("Transaction completed. %@ - %@", {ProductOf(transaction), transaction->transactionIdentifier()}),
              true);
  }
  // Nothing has been finished here, so the transactions are still in the store's queue and the
  // delegate can consume them from inside this callback.
  sendPurchase(result);
}

void TovelBillingKitIAPHelper::failTransaction(const Transaction& transaction, bool retry) {
  if (!retry && !startPurchaseCalledOnce_) {
    // No failure result is sent on this path, but finishTransaction() still writes its own log
    // line.
    finishTransaction(transaction);
    return;
  }
  const auto error = transaction->error();
  std::optional<std::string> message;
  if (error) message = error->localizedDescription();
  // A failed transaction without an error object is reported with code 0 and no message.
  auto result = TovelBillingKitIAPPurchaseResult::initWithErrorCode(error ? error->code() : 0, message, transaction, retry);
  if (delegate_.lock()) sendLog(result->logRepresentation());
  writeLine(Format("Transaction failed. %@ - %@", {ProductOf(transaction), transaction->transactionIdentifier()}), true);
  // Finished before the delegate is told, so a new purchase started from the callback comes after
  // this one is closed. The failure is sent even if finishing threw.
  finishTransaction(transaction);
  sendPurchase(result);
}

bool TovelBillingKitIAPHelper::finishTransaction(const Transaction& transaction) {
  // Turning the exception into false lets callers carry on: consumeAllUnfinishedPurchases() with
  // its loop, failTransaction() with its report.
  try {
    platform::SKPaymentQueue::defaultQueue().finishTransaction(transaction);
    writeLine(Format("Transaction finished. %@ - %@", {ProductOf(transaction), transaction->transactionIdentifier()}),
              true);
    return true;
  } catch (const platform::Exception& exception) {
    writeLine(Format("Exception (%@) on cosuming purchase. %@ - %@: %@",
                     {exception.name(), ProductOf(transaction), transaction->transactionIdentifier(),
                      exception.description()}),
              true);
    return false;
  }
}

// --- The product cache ---------------------------------------------------------------------------

std::shared_ptr<platform::SKProduct> TovelBillingKitIAPHelper::cachedProduct(const std::string& identifier) const {
  // Entries are used without a null check. addToCache() keeps null pointers out; a list given to
  // setProducts() must do the same.
  for (const auto& product : products_) {
    if (product->productIdentifier() == identifier) return product;
  }
  return nullptr;
}

void TovelBillingKitIAPHelper::addToCache(const Products& products) {
  // A product seen before keeps the object first cached.
  for (const auto& product : products) {
    // The lookup sees entries added earlier in this same loop, so duplicates within one response
    // are dropped too: a cache of {A} and a response of {A, B, B} give {A, B}.
    if (product && !cachedProduct(product->productIdentifier())) products_.push_back(product);
  }
}
