// The billing kit's commands of host-script, and the store's (see main.cpp
// for the list). The script's delegate prints every call the kit makes as one
// line, in the order the kit makes them:
//
//   billing.initialize=<encoded string>   billingKitDidInitialize:
//   billing.query=<encoded string>        billingKitDidQueryInventory:
//   billing.purchase=<encoded string>     billingKitDidPurchase:
//   billing.log=<encoded string>          billingKitLogRequest:
//
// Every billing command runs the main loop until the store has answered what
// it started and told the observers, so the lines of one command are printed
// before the next command runs.
#include <TovelBillingKit/TovelBillingKit.h>

#include <platform/storekit/payment_queue.h>
#include <platform/storekit/test_session.h>

#include <memory>
#include <string>

#include "script.h"

namespace {

using namespace host_script;

constexpr double kStoreTimeout = 20;

class ScriptDelegate : public TovelBillingKitIAPHelperDelegate {
 public:
  void billingKitDidInitialize(const std::shared_ptr<TovelBillingKitResult>& result) override {
    Print("billing.initialize", result->encodedStringRepresentation());
  }
  void billingKitDidQueryInventory(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result) override {
    Print("billing.query", result->encodedStringRepresentation());
  }
  void billingKitDidPurchase(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result) override {
    Print("billing.purchase", result->encodedStringRepresentation());
  }
  void billingKitLogRequest(const std::shared_ptr<TovelBillingKitLog>& log) override {
    Print("billing.log", log->encodedStringRepresentation());
  }
};

// The script's delegate lives as long as the process: the kit holds it weakly.
const std::shared_ptr<ScriptDelegate>& Delegate() {
  static const auto delegate = std::make_shared<ScriptDelegate>();
  return delegate;
}

void SettleStore(const std::string& what) {
  RunMainUntil(what, [] { return platform::SKTestSession::shared().isIdle(); }, kStoreTimeout);
}

// Runs a helper operation and waits for the store's part of it.
Command WithHelper(std::size_t least, std::size_t most,
                   std::function<void(TovelBillingKitIAPHelper& helper, const Words& words)> action) {
  return [least, most, action = std::move(action)](const Words& words) {
    RequireArgs(words, least, most);
    const auto helper = TovelBillingKit::defaultIAPHelper();
    action(*helper, words);
    SettleStore(words[0]);
  };
}

platform::SKTestSession::PurchaseAnswer ParseAnswer(const Words& words) {
  using Answer = platform::SKTestSession::Answer;
  const std::string& kind = words[1];
  if (kind == "fail") {
    if (words.size() != 3) throw CommandError("store-answer: fail needs an error code");
    return {Answer::Fail, ParseInteger(words[2])};
  }
  if (words.size() != 2) throw CommandError("store-answer: only fail takes a code");
  if (kind == "approve") return {Answer::Approve, 0};
  if (kind == "cancel") return {Answer::Cancel, 0};
  if (kind == "defer") return {Answer::Defer, 0};
  throw CommandError("store-answer: approve, cancel, fail CODE or defer, not " + kind);
}

// "ID:PRODUCT:STATE,..." in queue order.
std::string StoreTransactions() {
  std::string text;
  for (const auto& transaction : platform::SKPaymentQueue::defaultQueue().transactions()) {
    if (!text.empty()) text += ',';
    text += transaction->transactionIdentifier().value_or("") + ':' +
            transaction->payment()->productIdentifier().value_or("") + ':' +
            std::to_string(transaction->transactionState());
  }
  return text;
}

Command AskToBuy(bool approve) {
  return [approve](const Words& words) {
    RequireArgs(words, 1, 1);
    auto& session = platform::SKTestSession::shared();
    const bool found = approve ? session.approveAskToBuyTransaction(words[1]) : session.declineAskToBuyTransaction(words[1]);
    if (!found) throw CommandError(words[0] + ": no deferred transaction " + words[1]);
    SettleStore(words[0]);
  };
}

const Registration kBilling(
    {
        {"billing-init", WithHelper(0, 0, [](auto& helper, const Words&) {
           helper.initializeBillingKitWithDelegate(Delegate());
         })},
        {"billing-query", WithHelper(1, 64, [](auto& helper, const Words& words) {
           helper.queryInventoryForIdentifiers(std::vector<std::string>(words.begin() + 1, words.end()));
         })},
        {"billing-buy", WithHelper(1, 2, [](auto& helper, const Words& words) {
           helper.startPurchaseWithIdentifier(words[1],
                                              words.size() == 3 ? std::optional(words[2]) : std::nullopt);
         })},
        {"billing-retry-all", WithHelper(0, 0, [](auto& helper, const Words&) { helper.retryAllUnfinishedPurchases(); })},
        {"billing-consume-all",
         WithHelper(0, 0, [](auto& helper, const Words&) { helper.consumeAllUnfinishedPurchases(); })},
        {"billing-consume", WithHelper(1, 1, [](auto& helper, const Words& words) {
           const bool consumed = helper.consumeUnfinishedPurchaseWithTransactionIdentifier(words[1]);
           Print("billing.consumed", consumed ? "YES" : "NO");
         })},
        {"billing-revoke", [](const Words& words) {
           RequireArgs(words, 0, 0);
           TovelBillingKit::revokeDefaultIAPHelper();
         }},
        {"store-answer", [](const Words& words) {
           RequireArgs(words, 1, 2);
           platform::SKTestSession::shared().addPurchaseAnswer(ParseAnswer(words));
         }},
        {"store-approve-ask", AskToBuy(true)},
        {"store-decline-ask", AskToBuy(false)},
    },
    {
        {"store-transactions", [] { return std::optional(StoreTransactions()); }},
    });

}  // namespace
