#include "billing_test_support.h"

#include <ostream>

#include <platform/foundation/base64.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/device.h>
#include <platform/foundation/runloop.h>
#include <platform/storekit/test_session.h>
#include <test_support/early_folders.h>

// The kit reads the receipt from the app's container: give the test process
// folders of its own.
TEST_SUPPORT_EARLY_FOLDERS(TEST_SUPPORT_MAKER_APP_INFO_PLIST("com.tovelgames.billingtests", "7"))

namespace billing_test {

std::vector<std::string> Split(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(delimiter, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
}

std::string DecodeField(const std::string& field) {
  std::string joined;
  for (const auto& line : Split(field, "\r\n")) joined += line;
  const auto bytes = platform::Base64Decode(joined);
  if (!bytes) {
    ADD_FAILURE() << "not Base64: " << field;
    return "<bad>";
  }
  return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> DecodeFields(const std::string& encoded) {
  std::vector<std::string> fields;
  for (const auto& field : Split(encoded, "|")) fields.push_back(DecodeField(field));
  return fields;
}

DecodedTransactions DecodeTransactions(const std::string& encoded) {
  DecodedTransactions decoded;
  const auto parts = Split(encoded, "#");
  decoded.retryDelimiters = parts.size() - 1;
  if (parts.size() != 2) return decoded;
  decoded.retry = parts[1];
  for (const auto& record : Split(parts[0], "&")) decoded.records.push_back(DecodeFields(record));
  return decoded;
}

std::ostream& operator<<(std::ostream& out, const Call& call) {
  return out << call.kind << "(" << call.text << (call.kind == "log" ? (call.flag ? ", true" : ", false") : "") << ")";
}

Call Log(const std::string& message, bool purchaseInProgress) { return {"log", message, purchaseInProgress}; }

void Recorder::billingKitDidInitialize(const std::shared_ptr<TovelBillingKitResult>& result) {
  calls.push_back({"init", result->description()});
}

void Recorder::billingKitDidQueryInventory(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result) {
  calls.push_back({"query", result->description()});
  queries.push_back(result);
}

void Recorder::billingKitDidPurchase(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result) {
  calls.push_back({"purchase", result->description()});
  purchases.push_back(result);
  if (onPurchase) onPurchase(result);
}

void Recorder::billingKitLogRequest(const std::shared_ptr<TovelBillingKitLog>& log) {
  calls.push_back({"log", log->message().value_or("(null)"), log->purchaseInProgress()});
}

std::string CatalogueJson(bool failTransactions) {
  return std::string(R"({
  "identifier": "1F2E3D4C",
  "nonRenewingSubscriptions": [],
  "products": [
    {"displayPrice": "0.99", "familyShareable": false, "internalID": "6450000001",
     "localizations": [{"description": "A handful of gems", "displayName": "100 Gems", "locale": "en_US"},
                       {"description": "Eine Handvoll", "displayName": "100 Edelsteine", "locale": "de_DE"}],
     "productID": "com.tovelgames.gems100", "referenceName": "Gems 100", "type": "Consumable"},
    {"displayPrice": "4.99", "familyShareable": false, "internalID": "6450000002",
     "localizations": [{"description": "A bag of gems", "displayName": "500 Gems", "locale": "en_US"}],
     "productID": "com.tovelgames.gems500", "referenceName": "Gems 500", "type": "Consumable"},
    {"displayPrice": "1000", "familyShareable": false, "internalID": "6450000003",
     "localizations": [{"description": "No more ads", "displayName": "No Ads", "locale": "en_US"}],
     "productID": "com.tovelgames.noads", "referenceName": "No Ads", "type": "NonConsumable"}
  ],
  "settings": {"_applicationInternalID": "6450000000", "_developerTeamID": "Q3HXM5WN9B",
               "_failTransactionsEnabled": )") +
         (failTransactions ? "true" : "false") + R"(, "_locale": "en_US", "_storefront": "USA"},
  "subscriptionGroups": [],
  "version": {"major": 4, "minor": 0}
})";
}

void BillingTest::SetUp() {
  platform::clock::UseVirtualClock(1'714'558'830.0);  // 2024-05-01 10:20:30 UTC
  const std::string catalogue = folder_ / "Products.storekit";
  test_support::WriteFile(catalogue, CatalogueJson());
  auto& session = platform::SKTestSession::shared();
  session.setConfigurationFile(catalogue);
  session.resetToDefaultState();
  session.clearTransactions();
  platform::Device::current().setFact("PaymentsAllowed", true);
  TovelBillingKit::revokeDefaultIAPHelper();
  helper = TovelBillingKit::defaultIAPHelper();
  Settle();
  helper->initializeBillingKitWithDelegate(recorder);
  Take();
}

void BillingTest::TearDown() {
  Settle();
  helper.reset();
  TovelBillingKit::revokeDefaultIAPHelper();
  auto& session = platform::SKTestSession::shared();
  session.resetToDefaultState();
  session.clearTransactions();
  platform::clock::UseRealClock();
}

void BillingTest::Settle() {
  EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return platform::SKTestSession::shared().isIdle(); }, 10))
      << "the store did not settle";
}

std::vector<Call> BillingTest::Take() {
  auto calls = std::move(recorder->calls);
  recorder->calls.clear();
  return calls;
}

}  // namespace billing_test
