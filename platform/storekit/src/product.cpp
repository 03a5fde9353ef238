#include <platform/storekit/product.h>

#include <platform/foundation/format.h>

#include "store_backend.h"

namespace platform {

std::shared_ptr<Error> SKErrorWithCode(std::int64_t code, std::optional<std::string> description) {
  if (!description) {
    switch (code) {
      case SKErrorClientInvalid: description = "The client is not allowed to make this request."; break;
      case SKErrorPaymentCancelled: description = "The payment was cancelled."; break;
      case SKErrorPaymentInvalid: description = "The payment is not valid."; break;
      case SKErrorPaymentNotAllowed: description = "The user is not allowed to make payments."; break;
      case SKErrorStoreProductNotAvailable: description = "The product is not available in this store."; break;
      default: description = "An unknown error occurred."; break;
    }
  }
  return std::make_shared<Error>(SKErrorDomain, code, Dictionary{{NSLocalizedDescriptionKey, *description}});
}

SKProduct::SKProduct(std::string productIdentifier, std::optional<std::string> localizedTitle,
                     std::optional<std::string> localizedDescription, DecimalNumber price, Locale priceLocale)
    : productIdentifier_(std::move(productIdentifier)),
      localizedTitle_(std::move(localizedTitle)),
      localizedDescription_(std::move(localizedDescription)),
      price_(std::move(price)),
      priceLocale_(std::move(priceLocale)) {}

std::string SKProduct::description() const {
  return Format("<SKProduct: %@ \"%@\" %@ %@>",
                {productIdentifier_, localizedTitle_, price_.stringValue(), priceLocale_.localeIdentifier()});
}

std::shared_ptr<SKProductsRequest> SKProductsRequest::initWithProductIdentifiers(std::set<std::string> identifiers) {
  return std::shared_ptr<SKProductsRequest>(new SKProductsRequest(std::move(identifiers)));
}

std::shared_ptr<SKProductsRequestDelegate> SKProductsRequest::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void SKProductsRequest::setDelegate(const std::shared_ptr<SKProductsRequestDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

void SKProductsRequest::start() { StoreBackend::shared().start(shared_from_this()); }

void SKProductsRequest::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
}

}  // namespace platform
