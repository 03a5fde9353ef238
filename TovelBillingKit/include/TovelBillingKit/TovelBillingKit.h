// TovelBillingKit: the in-app purchase library of the game's app. A game
// includes this one header.
//
// The game takes the shared helper from TovelBillingKit::defaultIAPHelper(),
// gives it a delegate, queries products, starts purchases and consumes or
// re-delivers purchased transactions; see TovelBillingKitIAPHelper.h. Every
// outcome comes back as a record (TovelBillingKitResult.h,
// TovelBillingKitIAPPurchaseResult.h) that renders itself as a delimited
// Base64 string (TovelBillingKitUtil.h). The kit stores nothing of its own:
// unfinished purchases stay in the store's payment queue.
//
//   auto helper = TovelBillingKit::defaultIAPHelper();
//   helper->initializeBillingKitWithDelegate(shop);
//   helper->queryInventoryForIdentifiers(std::vector<std::string>{"com.example.gems100"});
//
// Names: the kit's operations keep the keyword names of its original
// interface. A C++ member takes the first keyword as its name and the later
// keywords as parameter names (startPurchaseWithIdentifier:andPayload: is
// startPurchaseWithIdentifier(identifier, andPayload)). Store callbacks keep
// the store's names (productsRequest:didReceiveResponse: is
// productsRequest(request, didReceiveResponse)). Initialisers are static
// members that answer a new record or helper:
//
//   init:code:message:                    TovelBillingKitResult::init and the same
//                                         static init of both kinds of result
//   init: (of the query result)           TovelBillingKitIAPQueryResult::init(products)
//   initWithErrorCode:message:transaction:retry:, initWithErrorCode:message:product:
//                                         the two overloads of
//                                         TovelBillingKitIAPPurchaseResult::initWithErrorCode
//   log:forPurchase:, init:forPurchase:   TovelBillingKitLog::log, TovelBillingKitLog::init
//   init of the helper                    TovelBillingKitIAPHelper::init()
//   the helper's fields                   delegate()/setDelegate() and the others, as named
//
// Threads: see TovelBillingKitIAPHelper.h; the slot of the shared helper is
// not guarded, so take and revoke the helper from one thread.
#pragma once

#include <memory>

#include <TovelBillingKit/TovelBillingKitExport.h>
#include <TovelBillingKit/TovelBillingKitIAPHelper.h>
#include <TovelBillingKit/TovelBillingKitIAPPurchaseResult.h>
#include <TovelBillingKit/TovelBillingKitResult.h>
#include <TovelBillingKit/TovelBillingKitUtil.h>

class TOVEL_BILLING_KIT_EXPORT TovelBillingKit {
 public:
  TovelBillingKit() = delete;
  // The shared helper, made (and registered with the store) when the slot is
  // empty: at the first call, and at the first call after a revoke.
  static std::shared_ptr<TovelBillingKitIAPHelper> defaultIAPHelper();
  // Empties the slot and does nothing else.
  static void revokeDefaultIAPHelper();
};

// The library's version number (1.0) and version string.
TOVEL_BILLING_KIT_EXPORT extern const double TovelBillingKitVersionNumber;
TOVEL_BILLING_KIT_EXPORT extern const unsigned char TovelBillingKitVersionString[];
