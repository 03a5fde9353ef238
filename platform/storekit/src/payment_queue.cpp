#include <platform/storekit/payment_queue.h>

#include <platform/foundation/device.h>
#include <platform/foundation/format.h>

#include "store_backend.h"

namespace platform {

std::shared_ptr<SKMutablePayment> SKMutablePayment::paymentWithProduct(const std::shared_ptr<SKProduct>& product) {
  auto payment = std::make_shared<SKMutablePayment>();
  if (product) payment->setProductIdentifier(product->productIdentifier());
  return payment;
}

SKPaymentTransaction::SKPaymentTransaction(std::optional<std::string> transactionIdentifier,
                                           std::shared_ptr<const SKPayment> payment, SKPaymentTransactionState state,
                                           std::optional<Date> transactionDate, std::shared_ptr<Error> error)
    : transactionIdentifier_(std::move(transactionIdentifier)),
      payment_(payment ? std::move(payment) : std::make_shared<SKPayment>()),
      transactionDate_(transactionDate),
      state_(state),
      error_(std::move(error)) {}

SKPaymentTransactionState SKPaymentTransaction::transactionState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<Error> SKPaymentTransaction::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void SKPaymentTransaction::moveTo(SKPaymentTransactionState state, std::shared_ptr<Error> error) {
  std::lock_guard lock(mutex_);
  state_ = state;
  error_ = std::move(error);
}

std::string SKPaymentTransaction::description() const {
  return Format("<SKPaymentTransaction: %@ %@ state %ld>",
                {transactionIdentifier_, payment_->productIdentifier(), static_cast<std::int64_t>(transactionState())});
}

SKPaymentQueue& SKPaymentQueue::defaultQueue() {
  static SKPaymentQueue* const queue = new SKPaymentQueue();
  return *queue;
}

bool SKPaymentQueue::canMakePayments() { return Device::current().paymentsAllowed(); }

void SKPaymentQueue::addTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer) {
  StoreBackend::shared().addObserver(observer);
}

void SKPaymentQueue::removeTransactionObserver(const SKPaymentTransactionObserver* observer) {
  StoreBackend::shared().removeObserver(observer);
}

void SKPaymentQueue::addPayment(const std::shared_ptr<SKPayment>& payment) { StoreBackend::shared().addPayment(payment); }

void SKPaymentQueue::finishTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction) {
  StoreBackend::shared().finish(transaction);
}

std::vector<std::shared_ptr<SKPaymentTransaction>> SKPaymentQueue::transactions() const {
  return StoreBackend::shared().transactions();
}

}  // namespace platform
