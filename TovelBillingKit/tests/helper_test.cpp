// The helper over the real store: which delegate calls each operation and
// each store answer makes, in which order, and what stays in the store's
// queue.
#include <gtest/gtest.h>

#include <platform/foundation/device.h>
#include <platform/storekit/test_session.h>

#include "billing_test_support.h"

namespace {

using billing_test::BillingTest;
using billing_test::Call;
using billing_test::DecodeFields;
using billing_test::DecodeTransactions;
using billing_test::kGems100;
using billing_test::kGems500;
using billing_test::kNoAds;
using billing_test::Recorder;
using Strings = std::vector<std::string>;
using Answer = platform::SKTestSession::Answer;

platform::SKTestSession& Session() { return platform::SKTestSession::shared(); }
platform::SKPaymentQueue& Queue() { return platform::SKPaymentQueue::defaultQueue(); }

// A call as one line: "log" or "log+" (purchaseInProgress) and the message,
// or the result's kind and its description up to the transaction pieces,
// which the records' own tests check.
std::string Shape(const Call& call) {
  std::string text = call.text;
  for (const char* cut : {" - Purchase Index:", " - (retry:"}) {
    const auto at = text.find(cut);
    if (at != std::string::npos) text.resize(at);
  }
  if (call.kind == "log") return (call.flag ? "log+ " : "log ") + text;
  return call.kind + " " + text;
}

Strings Shapes(const std::vector<Call>& calls) {
  Strings shapes;
  for (const auto& call : calls) shapes.push_back(Shape(call));
  return shapes;
}

std::string ResultText(bool success, std::int64_t code, const std::string& message) {
  return std::string("Result - (success:") + (success ? "true" : "false") + ") - (code:" + std::to_string(code) +
         ") - (message:" + message + ")";
}
const std::string kPurchased = ResultText(true, 0, "Product(s) purchased successfully.");
const std::string kFetched = ResultText(true, 0, "Products fetched successfully.");
const std::string kGems100Text = " com.tovelgames.gems100-100 Gems-100 Gems-0.99-USD";

// The unfinished transactions as "PRODUCT:STATE".
Strings QueueShape() {
  Strings shape;
  for (const auto& t : Queue().transactions()) {
    shape.push_back(t->payment()->productIdentifier().value_or("") + ":" + std::to_string(t->transactionState()));
  }
  return shape;
}

std::string OnlyTransactionId() {
  const auto transactions = Queue().transactions();
  EXPECT_EQ(transactions.size(), 1u);
  return transactions.empty() ? "" : transactions.front()->transactionIdentifier().value_or("");
}

// A payment added to the store by someone other than the helper (another
// part of the game, or an earlier launch).
void PayDirectly(const std::string& product, Answer answer = Answer::Approve, std::int64_t code = 0) {
  Session().addPurchaseAnswer({answer, code});
  auto payment = std::make_shared<platform::SKMutablePayment>();
  payment->setProductIdentifier(product);
  Queue().addPayment(payment);
}

class BillingHelper : public BillingTest {
 protected:
  // Puts the product in the helper's cache.
  void Cache(const std::string& product) {
    helper->queryInventoryForIdentifiers(Strings{product});
    Settle();
    Take();
  }
  // A purchase through the helper, answered by the sheet with `answer`.
  void Buy(const std::string& product, std::optional<std::string> payload, Answer answer = Answer::Approve,
           std::int64_t code = 0) {
    Session().addPurchaseAnswer({answer, code});
    helper->startPurchaseWithIdentifier(product, std::move(payload));
    Settle();
  }
};

// --- Initialise and the shared helper --------------------------------------------------

TEST_F(BillingHelper, EachInitialiseReportsToTheNewDelegateAlone) {
  auto second = std::make_shared<Recorder>();
  helper->initializeBillingKitWithDelegate(second);
  const std::string result = ResultText(true, 0, "Tovel Billing Kit initialized successfully.");
  EXPECT_EQ(Shapes(second->calls), (Strings{"log Initialize BillingKit started.", "log " + result, "init " + result}));
  EXPECT_TRUE(Take().empty());
  helper->queryInventoryForIdentifiers(std::nullopt);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(second->calls.size(), 6u);
}

TEST_F(BillingHelper, SharedHelperUntilRevokedAndARevokedOneGoesOnUntilReleased) {
  EXPECT_EQ(TovelBillingKit::defaultIAPHelper(), helper);
  TovelBillingKit::revokeDefaultIAPHelper();
  auto fresh = TovelBillingKit::defaultIAPHelper();
  EXPECT_NE(fresh, helper);
  EXPECT_FALSE(fresh->delegate());
  EXPECT_TRUE(fresh->products().empty());
  EXPECT_FALSE(fresh->startPurchaseCalledOnce());
  Settle();

  // The dropped helper, still held by the game, still hears the store.
  PayDirectly(kGems100, Answer::Cancel);
  Settle();
  EXPECT_EQ(Take().size(), 1u);  // its "Transaction finished." line
  EXPECT_TRUE(Queue().transactions().empty());

  // Released, it is never called again.
  std::weak_ptr<TovelBillingKitIAPHelper> gone = helper;
  helper.reset();
  EXPECT_TRUE(gone.expired());
  PayDirectly(kGems100, Answer::Cancel);
  Settle();
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(Queue().transactions().empty());  // the fresh helper finished it
}

TEST_F(BillingHelper, WithoutADelegateNothingIsReportedButFailuresAreStillFinished) {
  auto passing = std::make_shared<Recorder>();
  helper->initializeBillingKitWithDelegate(passing);
  passing.reset();  // the game let its delegate go
  helper->queryInventoryForIdentifiers(Strings{kGems100});
  helper->startPurchaseWithIdentifier("", "x");
  PayDirectly(kNoAds, Answer::Cancel);
  Settle();
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(Queue().transactions().empty());
  EXPECT_EQ(helper->products().size(), 1u);
}

// --- Product queries ----------------------------------------------------------------------

TEST_F(BillingHelper, QueryWithoutIdentifiersFailsAtOnce) {
  for (const auto& identifiers : {std::optional<Strings>(), std::optional<Strings>(Strings{})}) {
    helper->queryInventoryForIdentifiers(identifiers);
    const std::string failure = ResultText(false, 5, "Null or empty product identifier list.");
    EXPECT_EQ(Shapes(Take()), (Strings{"log Fetch products started.", "log " + failure, "query " + failure}));
    Settle();
    EXPECT_TRUE(Take().empty());
  }
}

TEST_F(BillingHelper, QueryAnswersLaterWithTheKnownProductsInTheStoresOrder) {
  helper->queryInventoryForIdentifiers(Strings{kNoAds, "com.tovelgames.unknown", kGems100, kNoAds});
  EXPECT_EQ(Shapes(Take()), (Strings{"log Fetch products started."}));
  Settle();
  const std::string found = kFetched + kGems100Text + " com.tovelgames.noads-No Ads-No Ads-1000-USD";
  EXPECT_EQ(Shapes(Take()), (Strings{"log " + found, "query " + found}));
  ASSERT_EQ(recorder->queries.size(), 1u);
  EXPECT_EQ(DecodeFields(recorder->queries[0]->encodedStringRepresentation()),
            (Strings{"true", "p", "USD", kGems100, "0.99", "p", "USD", kNoAds, "1000"}));

  // The cache keeps the first object of each product and only grows.
  const auto firstGems = recorder->queries[0]->products()->at(0);
  helper->queryInventoryForIdentifiers(Strings{kGems100, kGems500});
  Settle();
  ASSERT_EQ(helper->products().size(), 3u);
  int gems = 0;
  for (const auto& product : helper->products()) {
    if (product->productIdentifier() == kGems100) {
      ++gems;
      EXPECT_EQ(product, firstGems);
    }
  }
  EXPECT_EQ(gems, 1);
}

TEST_F(BillingHelper, QueryOfUnknownProductsDeliversTheResultBeforeItsLogRecord) {
  helper->queryInventoryForIdentifiers(Strings{"com.tovelgames.unknown"});
  Settle();
  const std::string none = ResultText(false, 5, "No products found.");
  EXPECT_EQ(Shapes(Take()), (Strings{"log Fetch products started.", "query " + none, "log " + none}));
}

TEST_F(BillingHelper, StoreErrorsAndExceptionsOfAQuery) {
  Session().setSimulatedError(platform::SKErrorWithCode(platform::SKErrorClientInvalid));
  helper->queryInventoryForIdentifiers(Strings{kGems100});
  Settle();
  const std::string failed = ResultText(false, 1, "The client is not allowed to make this request.");
  EXPECT_EQ(Shapes(Take()), (Strings{"log Fetch products started.", "log " + failed, "query " + failed}));

  Session().resetToDefaultState();
  Session().setSimulatedException(platform::Exception("SKStoreException", "The store is not there.", std::nullopt),
                                  platform::SKTestSession::StoreAPI::StartProductsRequest);
  helper->queryInventoryForIdentifiers(Strings{kGems100});
  const std::string raised = ResultText(false, 1, "Exception (SKStoreException) The store is not there.");
  EXPECT_EQ(Shapes(Take()), (Strings{"log Fetch products started.", "log " + raised, "query " + raised}));
  EXPECT_TRUE(helper->products().empty());
}

// --- Purchases -------------------------------------------------------------------------------

TEST_F(BillingHelper, FirstPurchaseFetchesItsProductPaysAndHoldsTheTransactionUntilConsumed) {
  helper->startPurchaseWithIdentifier(kGems100, "player-7");
  EXPECT_EQ(Shapes(Take()), (Strings{"log+ Purchase started. com.tovelgames.gems100 - player-7",
                                     "log Fetch products started."}));
  EXPECT_EQ(helper->fetchThisProductToPurchase()->productIdentifier(), kGems100);
  EXPECT_FALSE(helper->startPurchaseCalledOnce());
  Settle();
  const std::string id = OnlyTransactionId();
  EXPECT_EQ(Shapes(Take()), (Strings{"log " + kFetched + kGems100Text,
                                     "log+ Purchase started. com.tovelgames.gems100 - player-7", "log+ " + kPurchased,
                                     "log+ Transaction completed. com.tovelgames.gems100 - " + id,
                                     "purchase " + kPurchased}));
  EXPECT_TRUE(helper->startPurchaseCalledOnce());
  EXPECT_FALSE(helper->fetchThisProductToPurchase());
  ASSERT_EQ(recorder->purchases.size(), 1u);
  const auto decoded = DecodeTransactions(recorder->purchases[0]->encodedStringRepresentation());
  ASSERT_EQ(decoded.records.size(), 1u);
  EXPECT_EQ(decoded.records[0][0], id);
  EXPECT_EQ(decoded.records[0][1], kGems100);
  EXPECT_EQ(decoded.records[0][2], "player-7");
  EXPECT_NE(decoded.records[0][3], "__null__");  // the store wrote the receipt
  EXPECT_EQ(decoded.retry, "false");
  EXPECT_EQ(QueueShape(), (Strings{std::string(kGems100) + ":1"}));

  EXPECT_TRUE(helper->consumeUnfinishedPurchaseWithTransactionIdentifier(id));
  EXPECT_EQ(Shapes(Take()), (Strings{"log+ Transaction finished. com.tovelgames.gems100 - " + id}));
  EXPECT_TRUE(Queue().transactions().empty());
  EXPECT_FALSE(helper->consumeUnfinishedPurchaseWithTransactionIdentifier(id));
  EXPECT_TRUE(Take().empty());
}

TEST_F(BillingHelper, PurchasesThatEndBeforeTheStore) {
  struct Case {
    std::optional<std::string> product;
    bool paymentsAllowed;
    Strings calls;
  } cases[] = {
      {"", true,
       {"log+ Purchase started.  - p",
        "log+ " + ResultText(false, 5, "Null or empty product identifier.") + " - (product:)",
        "purchase " + ResultText(false, 5, "Null or empty product identifier.") + " - (product:)"}},
      {std::nullopt, true,
       {"log+ Purchase started. (null) - p",
        "log+ " + ResultText(false, 5, "Null or empty product identifier.") + " - (product:(null))",
        "purchase " + ResultText(false, 5, "Null or empty product identifier.") + " - (product:(null))"}},
      {kGems500, false,
       {"log+ Purchase started. com.tovelgames.gems500 - p",
        "log+ " + ResultText(false, 4, "This device is not able or allowed to make payments.") +
            " - (product:com.tovelgames.gems500)",
        "purchase " + ResultText(false, 4, "This device is not able or allowed to make payments.") +
            " - (product:com.tovelgames.gems500)"}},
  };
  for (const auto& c : cases) {
    platform::Device::current().setFact("PaymentsAllowed", c.paymentsAllowed);
    helper->startPurchaseWithIdentifier(c.product, "p");
    EXPECT_EQ(Shapes(Take()), c.calls);
    Settle();
    EXPECT_TRUE(Take().empty());  // no products request was made
  }
  EXPECT_FALSE(helper->startPurchaseCalledOnce());
  EXPECT_FALSE(helper->fetchThisProductToPurchase());
  EXPECT_EQ(DecodeFields(recorder->purchases.back()->encodedStringRepresentation()),
            (Strings{"2", "This device is not able or allowed to make payments.", kGems500, "false"}));
}

TEST_F(BillingHelper, PurchaseOfAnUnknownProductReportsNoProductsBeforeItsLogRecord) {
  helper->startPurchaseWithIdentifier("com.tovelgames.unknown", "x");
  Settle();
  const std::string none = ResultText(false, 5, "No products found.") + " - (product:com.tovelgames.unknown)";
  EXPECT_EQ(Shapes(Take()), (Strings{"log+ Purchase started. com.tovelgames.unknown - x", "log Fetch products started.",
                                     "purchase " + none, "log+ " + none}));
  EXPECT_FALSE(helper->fetchThisProductToPurchase());
  helper->queryInventoryForIdentifiers(Strings{kGems100});
  Settle();
  EXPECT_EQ(Shapes(Take()), (Strings{"log Fetch products started.", "log " + kFetched + kGems100Text,
                                     "query " + kFetched + kGems100Text}));
}

TEST_F(BillingHelper, PendingPurchaseSurvivesAFailedRequestAndOtherAnswersAndStartsOnItsOwnProduct) {
  Session().setSimulatedError(platform::SKErrorWithCode(platform::SKErrorUnknown, "Cannot connect to the store."));
  helper->startPurchaseWithIdentifier(kGems500, "p1");
  Settle();
  const std::string failed = ResultText(false, 0, "Cannot connect to the store.");
  EXPECT_EQ(Shapes(Take()), (Strings{"log+ Purchase started. com.tovelgames.gems500 - p1", "log Fetch products started.",
                                     "log " + failed, "query " + failed}));
  ASSERT_TRUE(helper->fetchThisProductToPurchase());
  Session().resetToDefaultState();

  // An answer whose first product is another one is the game's own query.
  helper->queryInventoryForIdentifiers(Strings{kGems100, kGems500});
  Settle();
  const std::string both = kFetched + kGems100Text + " com.tovelgames.gems500-500 Gems-500 Gems-4.99-USD";
  EXPECT_EQ(Shapes(Take()), (Strings{"log Fetch products started.", "log " + both, "query " + both}));
  ASSERT_TRUE(helper->fetchThisProductToPurchase());
  EXPECT_EQ(helper->fetchThisProductToPurchase()->payload(), "p1");

  // One whose first product is the pending one starts the purchase instead.
  helper->queryInventoryForIdentifiers(Strings{kGems500});
  Settle();
  const auto calls = Shapes(Take());
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(Strings(calls.begin(), calls.begin() + 3),
            (Strings{"log Fetch products started.", "log " + kFetched + " com.tovelgames.gems500-500 Gems-500 Gems-4.99-USD",
                     "log+ Purchase started. com.tovelgames.gems500 - p1"}));
  EXPECT_EQ(calls.back(), "purchase " + kPurchased);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.rfind("query", 0) == 0; }), 0);
  EXPECT_FALSE(helper->fetchThisProductToPurchase());
  EXPECT_EQ(recorder->purchases.back()->successfulTransactions()->at(0)->payment()->applicationUsername(), "p1");
}

TEST_F(BillingHelper, PurchaseOfAProductBoughtAndNotConsumedHandsItOverAgain) {
  Buy(kGems100, "first");
  Take();
  const std::string id = OnlyTransactionId();
  helper->startPurchaseWithIdentifier(kGems100, "second");
  EXPECT_EQ(Shapes(Take()), (Strings{"log+ Purchase started. com.tovelgames.gems100 - second", "log+ " + kPurchased,
                                     "log+ Transaction completed. com.tovelgames.gems100 - " + id,
                                     "purchase " + kPurchased}));
  const auto decoded = DecodeTransactions(recorder->purchases.back()->encodedStringRepresentation());
  EXPECT_EQ(decoded.retry, "true");
  EXPECT_EQ(decoded.records.at(0)[2], "first");
  Settle();
  EXPECT_EQ(QueueShape(), (Strings{std::string(kGems100) + ":1"}));

  // A fresh helper re-delivers it the same way, and stays before its first
  // payment step.
  TovelBillingKit::revokeDefaultIAPHelper();
  helper = TovelBillingKit::defaultIAPHelper();
  helper->initializeBillingKitWithDelegate(recorder);
  Settle();
  Take();
  helper->startPurchaseWithIdentifier(kGems100, "third");
  EXPECT_EQ(Take().size(), 4u);
  EXPECT_FALSE(helper->startPurchaseCalledOnce());
}

TEST_F(BillingHelper, FailedPurchasesAreReportedAndFinished) {
  struct Case {
    Answer answer;
    std::int64_t code;
    bool failAll;
    std::int64_t reportedCode;
    std::string message;
    std::string codeText;
  } cases[] = {
      {Answer::Cancel, 0, false, 2, "The payment was cancelled.", "1"},
      {Answer::Fail, 4, false, 4, "The user is not allowed to make payments.", "2"},
      {Answer::Fail, 3, false, 3, "The payment is not valid.", "0"},
      {Answer::Approve, 0, true, 0, "An unknown error occurred.", "0"},
  };
  Cache(kNoAds);
  for (const auto& c : cases) {
    // The catalogue's own setting: _failTransactionsEnabled.
    test_support::WriteFile(folder_ / "Products.storekit", billing_test::CatalogueJson(c.failAll));
    Session().setConfigurationFile(folder_ / "Products.storekit");
    Buy(kNoAds, "p", c.answer, c.code);
    ASSERT_EQ(recorder->purchases.size(), 1u);
    const auto result = recorder->purchases[0];
    const std::string id = result->transaction()->transactionIdentifier().value_or("");
    const std::string text = ResultText(false, c.reportedCode, c.message) + " - (product:com.tovelgames.noads)";
    EXPECT_EQ(Shapes(Take()), (Strings{"log+ Purchase started. com.tovelgames.noads - p", "log+ " + text,
                                       "log+ Transaction failed. com.tovelgames.noads - " + id,
                                       "log+ Transaction finished. com.tovelgames.noads - " + id, "purchase " + text}));
    EXPECT_EQ(DecodeFields(result->encodedStringRepresentation()), (Strings{c.codeText, c.message, kNoAds, "false"}));
    EXPECT_EQ(result->payload(), "p");
    EXPECT_TRUE(Queue().transactions().empty());
    recorder->purchases.clear();
  }
}

TEST_F(BillingHelper, AskToBuyWaitsDeferredUntilApprovedOrDeclined) {
  Cache(kGems500);
  for (const bool approve : {true, false}) {
    Buy(kGems500, "ask", Answer::Defer);
    Take();
    EXPECT_EQ(QueueShape(), (Strings{std::string(kGems500) + ":4"}));
    const std::string id = OnlyTransactionId();
    EXPECT_TRUE(approve ? Session().approveAskToBuyTransaction(id) : Session().declineAskToBuyTransaction(id));
    Settle();
    const auto calls = Shapes(Take());
    ASSERT_FALSE(calls.empty());
    if (approve) {
      EXPECT_EQ(calls.back(), "purchase " + kPurchased);
      EXPECT_TRUE(helper->consumeUnfinishedPurchaseWithTransactionIdentifier(id));
    } else {
      EXPECT_EQ(calls.back(), "purchase " + ResultText(false, 2, "The purchase was declined.") +
                                  " - (product:com.tovelgames.gems500)");
    }
    Take();
    EXPECT_TRUE(Queue().transactions().empty());
  }
  EXPECT_FALSE(Session().approveAskToBuyTransaction("no-such-transaction"));
}

TEST_F(BillingHelper, ExceptionOfThePaymentStepIsAFailureOfCodeOne) {
  Cache(kGems100);
  Session().setSimulatedException(platform::Exception("NSInvalidArgumentException", "The payment is refused.", std::nullopt),
                                  platform::SKTestSession::StoreAPI::AddPayment);
  helper->startPurchaseWithIdentifier(kGems100, "p");
  const std::string raised =
      ResultText(false, 1, "Exception (NSInvalidArgumentException) The payment is refused.") + " - (product:(null))";
  EXPECT_EQ(Shapes(Take()), (Strings{"log+ Purchase started. com.tovelgames.gems100 - p", "log+ " + raised,
                                     "purchase " + raised}));
  EXPECT_TRUE(helper->startPurchaseCalledOnce());
  EXPECT_FALSE(recorder->purchases.back()->retry());
  Settle();
  EXPECT_TRUE(Queue().transactions().empty());
}

// --- Transactions the helper did not start ------------------------------------------------------

TEST_F(BillingHelper, BeforeTheFirstPaymentStepPurchasesAreHeldAndFailuresFinishedQuietly) {
  PayDirectly(kGems100, Answer::Approve);
  PayDirectly(kGems500, Answer::Cancel);
  Settle();
  const auto transactions = Queue().transactions();
  ASSERT_EQ(transactions.size(), 1u);
  const std::string held = transactions[0]->transactionIdentifier().value_or("");
  const auto calls = Shapes(Take());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("log+ Transaction finished. com.tovelgames.gems500 - ", 0), 0u) << calls[0];

  helper->retryAllUnfinishedPurchases();
  EXPECT_EQ(Shapes(Take()), (Strings{"log Unfinished transaction count = 1.", "log+ " + kPurchased,
                                     "log+ Transaction completed. com.tovelgames.gems100 - " + held,
                                     "purchase " + kPurchased}));
  EXPECT_TRUE(recorder->purchases.back()->retry());
  helper->retryAllUnfinishedPurchases();
  EXPECT_EQ(Take().size(), 4u);  // reported again: it is still not consumed
}

TEST_F(BillingHelper, OneUpdateReportsItsFailuresFirstThenOneResultForItsPurchases) {
  auto transaction = [](const std::string& id, platform::SKPaymentTransactionState state) {
    auto payment = std::make_shared<platform::SKMutablePayment>();
    payment->setProductIdentifier("com.example." + id);
    return std::make_shared<platform::SKPaymentTransaction>(
        id, payment, state, platform::Date{0},
        state == platform::SKPaymentTransactionStateFailed ? platform::SKErrorWithCode(2) : nullptr);
  };
  using S = platform::SKPaymentTransactionState;
  helper->paymentQueue(Queue(), {transaction("r", S::SKPaymentTransactionStateRestored),
                                 transaction("d", S::SKPaymentTransactionStateDeferred),
                                 transaction("g", S::SKPaymentTransactionStatePurchasing)});
  EXPECT_TRUE(Take().empty());

  helper->setStartPurchaseCalledOnce(true);
  helper->paymentQueue(Queue(), {transaction("a", S::SKPaymentTransactionStatePurchased),
                                 transaction("b", S::SKPaymentTransactionStateFailed),
                                 transaction("c", S::SKPaymentTransactionStatePurchased),
                                 transaction("d", S::SKPaymentTransactionStateFailed)});
  const std::string cancelled = ResultText(false, 2, "The payment was cancelled.");
  EXPECT_EQ(Shapes(Take()),
            (Strings{"log+ " + cancelled + " - (product:com.example.b)", "log+ Transaction failed. com.example.b - b",
                     "log+ Transaction finished. com.example.b - b", "purchase " + cancelled + " - (product:com.example.b)",
                     "log+ " + cancelled + " - (product:com.example.d)", "log+ Transaction failed. com.example.d - d",
                     "log+ Transaction finished. com.example.d - d", "purchase " + cancelled + " - (product:com.example.d)",
                     "log+ " + kPurchased, "log+ Transaction completed. com.example.a - a",
                     "log+ Transaction completed. com.example.c - c", "purchase " + kPurchased}));
  EXPECT_EQ(recorder->purchases.back()->successfulTransactions()->size(), 2u);
}

// --- Consume and retry -----------------------------------------------------------------------------

TEST_F(BillingHelper, ConsumeAndRetryTouchOnlyPurchasedTransactions) {
  Cache(kGems100);
  Buy(kGems100, "a", Answer::Defer);
  Buy(kGems100, "b", Answer::Defer);
  Buy(kGems100, "c");
  Take();
  EXPECT_EQ(QueueShape(), (Strings{std::string(kGems100) + ":4", std::string(kGems100) + ":4", std::string(kGems100) + ":1"}));
  const std::string deferred = Queue().transactions()[0]->transactionIdentifier().value_or("");
  const std::string purchased = Queue().transactions()[2]->transactionIdentifier().value_or("");

  for (const auto& id : {std::string("no-such-transaction"), deferred}) {
    EXPECT_FALSE(helper->consumeUnfinishedPurchaseWithTransactionIdentifier(id));
  }
  EXPECT_FALSE(helper->consumeUnfinishedPurchaseWithTransactionIdentifier(std::nullopt));
  EXPECT_TRUE(Take().empty());

  helper->consumeAllUnfinishedPurchases();
  EXPECT_EQ(Shapes(Take()), (Strings{"log Unfinished transaction count = 3.",
                                     "log+ Transaction finished. com.tovelgames.gems100 - " + purchased}));
  EXPECT_EQ(QueueShape().size(), 2u);
  helper->retryAllUnfinishedPurchases();
  EXPECT_EQ(Shapes(Take()), (Strings{"log Unfinished transaction count = 2."}));
  helper->consumeAllUnfinishedPurchases();
  EXPECT_EQ(Shapes(Take()), (Strings{"log Unfinished transaction count = 2."}));
}

TEST_F(BillingHelper, ConsumeFromInsideTheDelegate) {
  recorder->onPurchase = [this](const auto& result) {
    if (!result->success()) return;
    for (const auto& t : *result->successfulTransactions()) {
      EXPECT_TRUE(helper->consumeUnfinishedPurchaseWithTransactionIdentifier(t->transactionIdentifier()));
    }
  };
  Buy(kGems500, "grant-now");
  EXPECT_EQ(Shapes(Take()).back(), "log+ Transaction finished. com.tovelgames.gems500 - " +
                                       recorder->purchases.back()->successfulTransactions()->at(0)->transactionIdentifier().value_or(""));
  EXPECT_TRUE(Queue().transactions().empty());
}

TEST_F(BillingHelper, StoreExceptionWhenFinishing) {
  Buy(kGems100, "x");
  Take();
  const std::string id = OnlyTransactionId();
  Session().setSimulatedException(platform::Exception("NSInternalInconsistencyException", "The queue is busy.", std::nullopt),
                                  platform::SKTestSession::StoreAPI::FinishTransaction);
  EXPECT_FALSE(helper->consumeUnfinishedPurchaseWithTransactionIdentifier(id));
  const std::string line = "log+ Exception (NSInternalInconsistencyException) on cosuming purchase. "
                           "com.tovelgames.gems100 - " + id + ": The queue is busy.";
  EXPECT_EQ(Shapes(Take()), (Strings{line}));
  EXPECT_EQ(QueueShape().size(), 1u);

  // A failed transaction whose finish raised is still reported.
  Cache(kNoAds);
  Buy(kNoAds, "y", Answer::Cancel);
  const auto calls = Shapes(Take());
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].rfind("log+ Exception (NSInternalInconsistencyException) on cosuming purchase. com.tovelgames.noads - ", 0), 0u);
  EXPECT_EQ(calls[4].rfind("purchase " + ResultText(false, 2, "The payment was cancelled."), 0), 0u);
}

}  // namespace
