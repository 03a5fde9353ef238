// The two files the store reads: the game's StoreKit configuration file (the
// catalogue) and the store's own file of unfinished transactions. Each reader
// is one call over the file's bytes, never throws and never trusts them.
//
// The configuration file is the JSON that the game's development tools write
// for local purchase testing. Read from it: `products`,
// `nonRenewingSubscriptions` and the `subscriptions` of each of
// `subscriptionGroups` (each with `productID`, `type`, `displayPrice` as
// decimal text and `localizations` of `locale`, `displayName`,
// `description`), and `settings` (`_locale`, the storefront's locale, default
// "en_US"; `_storefront`; `_failTransactionsEnabled`). Other keys are
// ignored. A product's title and description are those of the localization
// for `_locale`, else of the first one. A product without a `productID`, with
// one seen before, or with a price that is not decimal text is left out with
// a problem that names the file and the product; the others still load. A
// file that is not JSON gives no products and one problem.
//
// The transaction file is a property list (see EncodeStoreKitQueueFile): the
// next transaction number, the unfinished transactions in queue order and
// the app's purchases for its receipt. Anything out of shape makes the whole
// file damaged.
//
// Threads: no state; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/foundation/decimal_number.h>
#include <platform/foundation/value.h>

namespace platform {

struct StoreKitProduct {
  std::string productIdentifier;
  std::string type;  // "Consumable", "NonConsumable", "RecurringSubscription", ...
  std::optional<std::string> localizedTitle;
  std::optional<std::string> localizedDescription;
  DecimalNumber price = DecimalNumber::zero();
};

struct StoreKitConfiguration {
  std::vector<StoreKitProduct> products;
  std::string locale = "en_US";
  std::optional<std::string> storefront;
  bool failTransactionsEnabled = false;
};

// The catalogue that the file's text gives. Each problem found is added to
// `problems` as one line that names `fileName`.
StoreKitConfiguration ReadStoreKitConfiguration(std::string_view json, const std::string& fileName,
                                                std::vector<std::string>* problems = nullptr);

struct StoreKitStoredTransaction {
  std::string transactionIdentifier;
  std::string productIdentifier;
  std::optional<std::string> applicationUsername;
  std::int64_t quantity = 1;
  std::int64_t state = 0;  // SKPaymentTransactionState
  double date = 0;         // seconds since 1970
  std::optional<std::int64_t> errorCode;
  std::optional<std::string> errorDescription;
  bool operator==(const StoreKitStoredTransaction&) const = default;
};

struct StoreKitStoredPurchase {
  std::string transactionIdentifier;
  std::string productIdentifier;
  double date = 0;
  bool operator==(const StoreKitStoredPurchase&) const = default;
};

struct StoreKitQueueFile {
  std::uint64_t nextTransactionNumber = 0;
  std::vector<StoreKitStoredTransaction> transactions;
  std::vector<StoreKitStoredPurchase> purchases;
  bool operator==(const StoreKitQueueFile&) const = default;
};

// The property-list value written to the transaction file.
Value EncodeStoreKitQueueFile(const StoreKitQueueFile& file);
// The file that the bytes hold, or nothing (with the reason) when they are
// damaged.
std::optional<StoreKitQueueFile> DecodeStoreKitQueueFile(std::string_view bytes, std::string* error = nullptr);

}  // namespace platform
