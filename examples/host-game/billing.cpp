// The example host game's billing story: how a game uses the billing kit.
//
// The shop sells the products of the game's StoreKit configuration file
// (Products.storekit in the bundle). Run it twice against one app folder
// (PLATFORM_APP_CONTAINER) and it plays two launches:
//
//   first launch   the shop opens (initialise), shows the catalogue (query),
//                  the player buys 500 gems (the purchase sheet approves) and
//                  the game shows the result's encoded string and what it
//                  decodes to; the player then cancels a purchase of No Ads.
//                  The game is closed before it grants the gems, so the
//                  purchase stays unfinished in the store.
//   later launches the shop opens; the kit holds the purchase left from the
//                  first launch until the game asks for it
//                  (retryAllUnfinishedPurchases), which delivers it again
//                  with retry true; the game grants the gems and consumes it.
//
// On a device the purchase sheet is the player's; here the store's test
// session answers it, and the game sets that answer where the player would
// tap. Each step prints a short "game: ..." line.
#include <TovelBillingKit/TovelBillingKit.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/runloop.h>
#include <platform/foundation/user_defaults.h>
#include <platform/storekit/test_session.h>

#include <memory>
#include <string>
#include <vector>

#include "story.h"

namespace {

using host_game::Say;

constexpr char kLaunchCountKey[] = "HostGameBillingLaunchCount";
constexpr char kGems[] = "com.tovelgames.gems500";
constexpr char kNoAds[] = "com.tovelgames.noads";
constexpr double kStoreTimeout = 10;

std::vector<std::string> Split(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(delimiter, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + delimiter.size();
  }
}

// A field of an encoded string: CR LF dropped, then Base64-decoded.
std::string Decode(const std::string& field) {
  std::string joined;
  for (const auto& line : Split(field, "\r\n")) joined += line;
  const auto bytes = platform::Base64Decode(joined);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "(not Base64)";
}

std::string Shown(std::string text, std::size_t limit = 110) {
  std::string shown;
  for (char c : text) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return shown.size() > limit ? shown.substr(0, limit) + "..." : shown;
}

// The game's shop: the kit's delegate. It keeps what arrived for the story
// to wait on, and grants and consumes what it is told was bought when asked to.
class Shop : public TovelBillingKitIAPHelperDelegate {
 public:
  void billingKitDidInitialize(const std::shared_ptr<TovelBillingKitResult>& result) override {
    Say("shop open: " + result->message().value_or(""));
  }
  void billingKitDidQueryInventory(const std::shared_ptr<TovelBillingKitIAPQueryResult>& result) override {
    query = result;
  }
  void billingKitDidPurchase(const std::shared_ptr<TovelBillingKitIAPPurchaseResult>& result) override {
    purchase = result;
    if (grantAndConsume && result->success()) {
      for (const auto& transaction : *result->successfulTransactions()) {
        Say("granting " + transaction->payment()->productIdentifier().value_or("") + " to the player, then consuming " +
            transaction->transactionIdentifier().value_or(""));
        const bool consumed = TovelBillingKit::defaultIAPHelper()->consumeUnfinishedPurchaseWithTransactionIdentifier(
            transaction->transactionIdentifier());
        Say(std::string("consumed: ") + (consumed ? "YES" : "NO"));
      }
    }
  }
  void billingKitLogRequest(const std::shared_ptr<TovelBillingKitLog>& log) override {
    Say("  kit log: " + Shown(log->message().value_or("(null)")));
  }

  std::shared_ptr<TovelBillingKitIAPQueryResult> query;
  std::shared_ptr<TovelBillingKitIAPPurchaseResult> purchase;
  bool grantAndConsume = false;
};

// The game's main loop runs until the store has answered.
template <class T>
bool WaitFor(const std::shared_ptr<T>& slot) {
  return platform::RunLoop::main().runUntil([&] { return slot != nullptr; }, kStoreTimeout);
}

void ShowSuccess(const TovelBillingKitIAPPurchaseResult& result) {
  const std::string encoded = result.encodedStringRepresentation();
  Say("encoded string: " + Shown(encoded, 160));
  const auto flag = Split(encoded, "#");
  for (const auto& record : Split(flag.front(), "&")) {
    const auto fields = Split(record, "|");
    if (fields.size() < 5) continue;
    Say("  decodes to: transaction " + Decode(fields[0]) + ", product " + Decode(fields[1]) + ", payload " +
        Decode(fields[2]) + ", receipt of " + std::to_string(Decode(Decode(fields[3])).size()) + " bytes");
  }
  Say("  retry flag after #: " + flag.back());
}

int FirstLaunch(Shop& shop, TovelBillingKitIAPHelper& helper) {
  Say("the shop asks for the catalogue: queryInventoryForIdentifiers({gems100, gems500, noads})");
  helper.queryInventoryForIdentifiers(
      std::vector<std::string>{"com.tovelgames.gems100", kGems, kNoAds});
  if (!WaitFor(shop.query) || !shop.query->success()) {
    Say("the catalogue did not come");
    return 1;
  }
  for (const auto& product : *shop.query->products()) {
    Say("  " + product->productIdentifier() + ": " + product->localizedTitle().value_or("") + " for " +
        product->price().stringValue() + " " +
        TovelBillingKitUtil::currencyCodeForLocale(product->priceLocale()).value_or("?"));
  }
  Say("catalogue string: " + Shown(shop.query->encodedStringRepresentation()));

  Say("the player buys 500 gems: startPurchaseWithIdentifier(gems500, \"player-7\")");
  helper.startPurchaseWithIdentifier(kGems, "player-7");
  if (!WaitFor(shop.purchase) || !shop.purchase->success()) {
    Say("the purchase did not go through");
    return 1;
  }
  Say("purchase approved: " + shop.purchase->message().value_or(""));
  ShowSuccess(*shop.purchase);

  Say("the player opens No Ads and taps Cancel on the purchase sheet");
  platform::SKTestSession::shared().addPurchaseAnswer({platform::SKTestSession::Answer::Cancel, 0});
  shop.purchase.reset();
  helper.startPurchaseWithIdentifier(kNoAds, "player-7");
  if (!WaitFor(shop.purchase) || shop.purchase->success()) {
    Say("the cancelled purchase was not reported");
    return 1;
  }
  const auto fields = Split(shop.purchase->encodedStringRepresentation(), "|");
  Say("purchase cancelled: code " + std::to_string(shop.purchase->code()) + ", error text \"" + Decode(fields[0]) +
      "\" (kUserCancelled), message \"" + Decode(fields[1]) + "\", product " + Decode(fields[2]));

  Say("the game is closed before it grants the gems: the purchase stays unfinished in the store");
  return 0;
}

int LaterLaunch(Shop& shop, TovelBillingKitIAPHelper& helper) {
  Say("the kit holds what the store offers from the last launch; the game asks for it: "
      "retryAllUnfinishedPurchases()");
  shop.grantAndConsume = true;
  helper.retryAllUnfinishedPurchases();
  if (!shop.purchase) {
    Say("nothing left to deliver");
    return 0;
  }
  Say(std::string("delivered again, retry ") + (shop.purchase->retry() ? "true" : "false"));
  ShowSuccess(*shop.purchase);
  Say("unfinished transactions left in the store: " +
      std::to_string(platform::SKPaymentQueue::defaultQueue().transactions().size()));
  return 0;
}

int PlayBilling() {
  auto& saved = platform::UserDefaults::standard();
  const long long launch = saved.integerForKey(kLaunchCountKey) + 1;
  saved.setInteger(launch, kLaunchCountKey);
  saved.synchronize();

  const auto shop = std::make_shared<Shop>();  // the kit holds it weakly: the game keeps it
  const auto helper = TovelBillingKit::defaultIAPHelper();
  Say("billing launch " + std::to_string(launch) + ": TovelBillingKit::defaultIAPHelper()->"
      "initializeBillingKitWithDelegate(shop)");
  helper->initializeBillingKitWithDelegate(shop);
  // The store offers the unfinished transactions of earlier launches now.
  platform::RunLoop::main().runUntil([] { return platform::SKTestSession::shared().isIdle(); }, kStoreTimeout);
  return launch == 1 ? FirstLaunch(*shop, *helper) : LaterLaunch(*shop, *helper);
}

const host_game::Story kBilling("billing", PlayBilling);

}  // namespace
