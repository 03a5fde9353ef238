// What the billing kit's tests share: taking encoded strings apart as a game
// would, a delegate that records every call in order, and a fixture that runs
// the kit over the real store with a catalogue file of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/support.h>

#include <TovelBillingKit/TovelBillingKit.h>

namespace billing_test {

// Splits on one delimiter; "" gives one empty part, as a game's split does.
std::vector<std::string> Split(const std::string& text, const std::string& delimiter);
// One field decoded: CR LF pairs dropped, then Base64-decoded. Fails the
// test (and answers "<bad>") for text that is not Base64.
std::string DecodeField(const std::string& field);
// Every field of a "|"-joined string, decoded.
std::vector<std::string> DecodeFields(const std::string& encoded);

// A successful purchase's string taken apart: each record's five fields,
// decoded, and the plain flag after "#".
struct DecodedTransactions {
  std::vector<std::vector<std::string>> records;
  std::string retry;
  std::size_t retryDelimiters = 0;
};
DecodedTransactions DecodeTransactions(const std::string& encoded);

// One delegate call: "log" (text: the message, flag: purchaseInProgress),
// "init", "query" or "purchase" (text: the result's description).
struct Call {
  std::string kind;
  std::string text;
  bool flag = false;
  bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Call& call);

Call Log(const std::string& message, bool purchaseInProgress);

class Recorder : public TovelBillingKitIAPHelperDelegate {
 public:
  void billingKitDidInitialize(const std::shared_ptr<TovelBillingKitResult>& result) override;
  void billingKitDidQueryInventory(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result) override;
  void billingKitDidPurchase(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result) override;
  void billingKitLogRequest(const std::shared_ptr<TovelBillingKitLog>& log) override;

  std::vector<Call> calls;
  std::vector<std::shared_ptr<TovelBillingKitIAPQueryResult>> queries;
  std::vector<std::shared_ptr<TovelBillingKitIAPPurchaseResult>> purchases;
  // Called at the end of billingKitDidPurchase, for tests that call the
  // helper from inside the delegate.
  std::function<void(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>&)> onPurchase;
};

// The catalogue of the tests: three products in this order, the storefront
// en_US (USD).
inline constexpr char kGems100[] = "com.tovelgames.gems100";  // Consumable, 0.99, "100 Gems"
inline constexpr char kGems500[] = "com.tovelgames.gems500";  // Consumable, 4.99, "500 Gems"
inline constexpr char kNoAds[] = "com.tovelgames.noads";      // NonConsumable, 1000, "No Ads"
std::string CatalogueJson(bool failTransactions = false);

// The kit over the real store: a catalogue file in a folder of the test's
// own, a virtual clock, no unfinished transactions, payments allowed, no
// shared helper. `helper` is the shared helper with `recorder` as delegate;
// calls made while setting up are dropped.
class BillingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the main loop until the store has answered everything and told the
  // observers (bounded in real time).
  static void Settle();
  // The recorded calls, which are then forgotten.
  std::vector<Call> Take();

  test_support::TempDir folder_;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<TovelBillingKitIAPHelper> helper;
};

}  // namespace billing_test
