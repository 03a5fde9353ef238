// The store as the kit meets it: products requests, the payment queue and its
// observers, the raises of the device's store, the files it writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/device.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/runloop.h>
#include <platform/storekit/payment_queue.h>
#include <platform/storekit/test_session.h>
#include <test_support/early_folders.h>
#include <test_support/support.h>

TEST_SUPPORT_EARLY_FOLDERS(TEST_SUPPORT_MAKER_APP_INFO_PLIST("com.tovelgames.storetests", "3"))

namespace {

using Answer = platform::SKTestSession::Answer;
platform::SKTestSession& Session() { return platform::SKTestSession::shared(); }
platform::SKPaymentQueue& Queue() { return platform::SKPaymentQueue::defaultQueue(); }

// Keeps every answer, so the tests can count callbacks as well as look at them.
struct Requests : platform::SKProductsRequestDelegate {
  void productsRequest(const std::shared_ptr<platform::SKProductsRequest>&,
                       const std::shared_ptr<platform::SKProductsResponse>& response) override {
    responses.push_back(response);
  }
  void request(const std::shared_ptr<platform::SKProductsRequest>&, const std::shared_ptr<platform::Error>& error) override {
    errors.push_back(error);
  }
  std::vector<std::shared_ptr<platform::SKProductsResponse>> responses;
  std::vector<std::shared_ptr<platform::Error>> errors;
};

// Records the state at the time of the call, not the transaction: the store goes on to change that
// same object, and a kept pointer would show only its last state.
struct Observer : platform::SKPaymentTransactionObserver {
  void paymentQueue(platform::SKPaymentQueue&,
                    const std::vector<std::shared_ptr<platform::SKPaymentTransaction>>& transactions) override {
    for (const auto& t : transactions) states.push_back(t->transactionState());
  }
  std::vector<std::int64_t> states;
};

// The backend lives as long as the process, so what one test leaves in it would reach the next.
// SetUp and TearDown therefore both clear the transactions.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed time lets the tests compare transaction dates exactly.
    platform::clock::UseVirtualClock(1'714'558'830.0);
    // b.second stands before a.first so that the catalogue's order differs from both the
    // alphabetical order and the order in which the requests ask.
    test_support::WriteFile(folder_ / "Products.storekit", R"({"products": [
      {"productID": "b.second", "displayPrice": "4.99", "localizations": [{"locale": "en_GB", "displayName": "B"}]},
      {"productID": "a.first", "displayPrice": "0.99", "localizations": [{"locale": "en_GB", "displayName": "A"}]}],
      "settings": {"_locale": "en_GB"}})");
    Session().setConfigurationFile(folder_ / "Products.storekit");
    Session().resetToDefaultState();
    Session().clearTransactions();
    // Set for each test because one of them turns payments off.
    platform::Device::current().setFact("PaymentsAllowed", true);
    Queue().addTransactionObserver(observer_);
  }
  void TearDown() override {
    // Comes first so that tasks still posted run while this test's observer and catalogue are in
    // place, not during the next test.
    Settle();
    Queue().removeTransactionObserver(observer_.get());
    Session().clearTransactions();
    platform::clock::UseRealClock();
  }
  // Runs the main loop until the backend has no posted task left. Reaching the limit of 10 fails
  // the test but does not stop it.
  static void Settle() {
    EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return Session().isIdle(); }, 10));
  }
  // Makes a payment and returns its transaction once the sheet has answered. The answer is queued
  // before the payment, to be there when the payment is resolved. New transactions go to the end
  // of the queue, so the last one is this payment's even when older ones are unfinished; an empty
  // queue gives null.
  std::shared_ptr<platform::SKPaymentTransaction> Pay(const std::string& product, Answer answer = Answer::Approve) {
    Session().addPurchaseAnswer({answer, 0});
    auto payment = std::make_shared<platform::SKMutablePayment>();
    payment->setProductIdentifier(product);
    payment->setApplicationUsername("user");
    Queue().addPayment(payment);
    Settle();
    return Queue().transactions().empty() ? nullptr : Queue().transactions().back();
  }

  test_support::TempDir folder_;
  // The backend holds observers weakly, so the fixture has to own this one.
  std::shared_ptr<Observer> observer_ = std::make_shared<Observer>();
};

TEST_F(Store, ProductsRequestAnswersOnceLaterInTheCataloguesOrder) {
  auto delegate = std::make_shared<Requests>();
  auto request = platform::SKProductsRequest::initWithProductIdentifiers({"a.first", "zzz", "b.second"});
  request->setDelegate(delegate);
  request->start();
  // A second start on a request already under way must not lead to a second answer; the single
  // response below checks this.
  request->start();
  request.reset();  // the store keeps it until it answers
  // start() only posts the work: the delegate hears nothing until the main loop runs in Settle.
  EXPECT_TRUE(delegate->responses.empty());
  Settle();
  ASSERT_EQ(delegate->responses.size(), 1u);
  const auto& products = delegate->responses[0]->products();
  ASSERT_EQ(products.size(), 2u);
  // The request named a.first first, but the catalogue lists b.second first, and the catalogue
  // decides.
  EXPECT_EQ(products[0]->productIdentifier(), "b.second");
  EXPECT_EQ(products[0]->price().stringValue(), "4.99");
  // The currency follows from the configuration's locale, en_GB.
  EXPECT_EQ(products[0]->priceLocale().currencyCode(), "GBP");
  EXPECT_EQ(products[0]->localizedTitle(), "B");
  EXPECT_EQ(delegate->responses[0]->invalidProductIdentifiers(), std::vector<std::string>{"zzz"});

  // With an error set, the request ends in the delegate's error callback although a.first is in
  // the catalogue.
  Session().setSimulatedError(platform::SKErrorWithCode(platform::SKErrorClientInvalid));
  auto failing = platform::SKProductsRequest::initWithProductIdentifiers({"a.first"});
  failing->setDelegate(delegate);
  failing->start();
  Settle();
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0]->code(), platform::SKErrorClientInvalid);
}

TEST_F(Store, PaymentsGoPurchasingThenAsTheSheetAnswers) {
  struct Case {
    Answer answer;
    std::int64_t finalState;
  } cases[] = {{Answer::Approve, 1}, {Answer::Cancel, 2}, {Answer::Fail, 2}, {Answer::Defer, 4}};
  for (const auto& c : cases) {
    // One observer serves all the cases, so the states of the last case must go before the next
    // payment.
    observer_->states.clear();
    auto transaction = Pay("a.first", c.answer);
    ASSERT_TRUE(transaction);
    // Exactly two calls are expected, purchasing and then the answer. Cancel and Fail end in the
    // same state, 2.
    EXPECT_EQ(observer_->states, (std::vector<std::int64_t>{0, c.finalState}));
    EXPECT_EQ(transaction->payment()->applicationUsername(), "user");
    EXPECT_EQ(transaction->transactionDate()->timeIntervalSince1970, 1'714'558'830.0);
    // Takes the transaction out of the queue, so the next case starts with an empty one.
    Queue().finishTransaction(transaction);
  }
  // A product the catalogue does not know, and payments the device refuses.
  EXPECT_EQ(Pay("unknown")->error()->code(), platform::SKErrorStoreProductNotAvailable);
  // A failed transaction stays in the queue too until it is finished.
  Queue().finishTransaction(Queue().transactions().back());
  platform::Device::current().setFact("PaymentsAllowed", false);
  EXPECT_FALSE(platform::SKPaymentQueue::canMakePayments());
  // A refused payment does not raise: it becomes a transaction that carries the error.
  EXPECT_EQ(Pay("a.first")->error()->code(), platform::SKErrorPaymentNotAllowed);
}

TEST_F(Store, RaisesAsTheDevicesStoreDoes) {
  auto noProduct = std::make_shared<platform::SKMutablePayment>();
  EXPECT_THROW(Queue().addPayment(noProduct), platform::Exception);
  // The raise must come before anything is queued, or a transaction without a product would
  // remain.
  EXPECT_TRUE(Queue().transactions().empty());

  // Pay is not used here because it settles, and the transaction has to be caught while it is
  // still purchasing.
  Session().addPurchaseAnswer({Answer::Approve, 0});
  auto payment = std::make_shared<platform::SKMutablePayment>();
  payment->setProductIdentifier("a.first");
  Queue().addPayment(payment);
  const auto purchasing = Queue().transactions().at(0);
  EXPECT_EQ(purchasing->transactionState(), platform::SKPaymentTransactionStatePurchasing);
  // A transaction cannot be finished before the sheet has answered.
  EXPECT_THROW(Queue().finishTransaction(purchasing), platform::Exception);
  Settle();
  // The same object as before: the store has changed its state in place, so finishing it is now
  // allowed.
  EXPECT_NO_THROW(Queue().finishTransaction(purchasing));
  EXPECT_NO_THROW(Queue().finishTransaction(purchasing));  // finished already: left alone
  EXPECT_TRUE(Queue().transactions().empty());
}

TEST_F(Store, IdentifiersAreUniqueAndFilesArePrivate) {
  // Holds only if no receipt from an earlier test is left on disk.
  EXPECT_FALSE(test_support::ReadFile(*platform::Bundle::main().appStoreReceiptURL()));  // none before a purchase
  auto first = Pay("a.first");
  auto second = Pay("b.second");
  EXPECT_NE(first->transactionIdentifier(), second->transactionIdentifier());
  const std::string folder = platform::AppendPathComponent(platform::AppContainerPath(), "StoreKit");
  for (const std::string& path : {folder + "/transactions.plist", *platform::Bundle::main().appStoreReceiptURL()}) {
    struct stat st {};
    // An assertion that ends the test, since the mode below means nothing when stat has failed.
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits from the mode. 0600 lets the owner read and write and
    // gives nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  const auto receipt = test_support::ReadFile(*platform::Bundle::main().appStoreReceiptURL());
  ASSERT_TRUE(receipt);
  EXPECT_NE(receipt->find(*second->transactionIdentifier()), std::string::npos);  // binary plist: the text is in it
}

TEST_F(Store, AnObserverThatIsGoneIsNeverCalledAndANewOneHearsTheUnfinished) {
  // Left unfinished on purpose, so there is something for the later observer to hear.
  Pay("a.first");
  auto late = std::make_shared<Observer>();
  Queue().addTransactionObserver(late);
  Queue().addTransactionObserver(late);  // once
  Settle();
  // A single 1 shows two things: adding the observer twice did not double the delivery, and it
  // hears the current state, not the purchasing state that passed before it was added.
  EXPECT_EQ(late->states, std::vector<std::int64_t>{1});
  std::weak_ptr<Observer> gone = late;
  late.reset();
  // Expired although the observer was not removed from the queue, so the store holds no owning
  // pointer to it.
  EXPECT_TRUE(gone.expired());
  Pay("b.second");  // would crash, or be caught by the sanitizers, if the store called it
  // Neither purchase was finished, so both are still queued.
  EXPECT_EQ(Queue().transactions().size(), 2u);
}

}  // namespace
