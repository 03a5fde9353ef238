// The store's products and product requests (StoreKit's SKProduct,
// SKProductsRequest, SKProductsResponse and the request delegates).
//
// The catalogue is the game's StoreKit configuration file (see
// test_session.h for where it is found). A products request asks for a set
// of product identifiers and answers once, asynchronously, on the main queue:
// with the known products in the catalogue's order (each response holds new
// product objects; unknown identifiers are left out and listed as invalid),
// or with the store's error when the test session makes requests fail.
//
//   auto request = platform::SKProductsRequest::initWithProductIdentifiers({"com.example.gems"});
//   request->setDelegate(myDelegate);   // held weakly
//   request->start();                   // the store keeps the request until it answers
//
// Threads: products are immutable and may be shared. A request may be made
// and started on any thread; its delegate is called on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <platform/foundation/decimal_number.h>
#include <platform/foundation/error.h>
#include <platform/foundation/locale.h>
#include <platform/foundation/value.h>

namespace platform {

// The error domain of the store's errors, and its codes (SKErrorCode).
inline constexpr const char SKErrorDomain[] = "SKErrorDomain";
enum SKErrorCode : std::int64_t {
  SKErrorUnknown = 0,
  SKErrorClientInvalid = 1,
  SKErrorPaymentCancelled = 2,
  SKErrorPaymentInvalid = 3,
  SKErrorPaymentNotAllowed = 4,
  SKErrorStoreProductNotAvailable = 5,
};
// An error of the store's domain with the store's description of the code
// (or `description` when one is given).
std::shared_ptr<Error> SKErrorWithCode(std::int64_t code, std::optional<std::string> description = std::nullopt);

class SKProduct : public Object {
 public:
  // Made by the store for each response; tests may make their own.
  SKProduct(std::string productIdentifier, std::optional<std::string> localizedTitle,
            std::optional<std::string> localizedDescription, DecimalNumber price, Locale priceLocale);

  const std::string& productIdentifier() const { return productIdentifier_; }
  const std::optional<std::string>& localizedTitle() const { return localizedTitle_; }
  const std::optional<std::string>& localizedDescription() const { return localizedDescription_; }
  const DecimalNumber& price() const { return price_; }
  const Locale& priceLocale() const { return priceLocale_; }

  std::string description() const override;
  std::string className() const override { return "SKProduct"; }

 private:
  std::string productIdentifier_;
  std::optional<std::string> localizedTitle_;
  std::optional<std::string> localizedDescription_;
  DecimalNumber price_;
  Locale priceLocale_;
};

class SKProductsResponse : public Object {
 public:
  SKProductsResponse(std::vector<std::shared_ptr<SKProduct>> products, std::vector<std::string> invalidProductIdentifiers)
      : products_(std::move(products)), invalidProductIdentifiers_(std::move(invalidProductIdentifiers)) {}

  // The products found, in the catalogue's order.
  const std::vector<std::shared_ptr<SKProduct>>& products() const { return products_; }
  // The identifiers asked for that the catalogue does not know, sorted.
  const std::vector<std::string>& invalidProductIdentifiers() const { return invalidProductIdentifiers_; }
  std::string className() const override { return "SKProductsResponse"; }

 private:
  std::vector<std::shared_ptr<SKProduct>> products_;
  std::vector<std::string> invalidProductIdentifiers_;
};

class SKProductsRequest;

// What a request tells its delegate when it fails (SKRequestDelegate).
class SKRequestDelegate {
 public:
  virtual ~SKRequestDelegate() = default;
  // request:didFailWithError:
  virtual void request(const std::shared_ptr<SKProductsRequest>& /*request*/, const std::shared_ptr<Error>& /*didFailWithError*/) {}
};

// The answer of a products request (SKProductsRequestDelegate).
class SKProductsRequestDelegate : public SKRequestDelegate {
 public:
  // productsRequest:didReceiveResponse:
  virtual void productsRequest(const std::shared_ptr<SKProductsRequest>& request,
                               const std::shared_ptr<SKProductsResponse>& didReceiveResponse) = 0;
};

class SKProductsRequest : public Object, public std::enable_shared_from_this<SKProductsRequest> {
 public:
  static std::shared_ptr<SKProductsRequest> initWithProductIdentifiers(std::set<std::string> productIdentifiers);

  const std::set<std::string>& productIdentifiers() const { return productIdentifiers_; }
  std::shared_ptr<SKProductsRequestDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<SKProductsRequestDelegate>& delegate);
  // Hands the request to the store, which answers once; a second start does
  // nothing. Raises (throws platform::Exception) when the test session says
  // so.
  void start();
  // The delegate is not called any more.
  void cancel();

  std::string className() const override { return "SKProductsRequest"; }

 private:
  explicit SKProductsRequest(std::set<std::string> productIdentifiers)
      : productIdentifiers_(std::move(productIdentifiers)) {}
  friend class StoreBackend;

  const std::set<std::string> productIdentifiers_;
  mutable std::mutex mutex_;
  std::weak_ptr<SKProductsRequestDelegate> delegate_;
  bool started_ = false;
  bool cancelled_ = false;
};

}  // namespace platform
