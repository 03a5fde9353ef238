// The store's test session (in the spirit of StoreKitTest's SKTestSession):
// the catalogue's file, the purchase sheet's answers and the failures a test
// asks for.
//
// The catalogue is the game's StoreKit configuration file: the file that
// PLATFORM_STORE_CONFIGURATION names, else Products.storekit in the main
// bundle, else the file given to setConfigurationFile(). It is read at the
// store's first use (see configuration.h for what is read from it).
//
// The purchase sheet answers each payment with the next scripted answer, in
// the order given; without one it approves. While failTransactionsEnabled is
// on (the file's settings._failTransactionsEnabled, or set here), every
// purchase fails with SKErrorUnknown. While the device does not allow
// payments (the device fact PaymentsAllowed), every payment fails with
// SKErrorPaymentNotAllowed without a sheet.
//
//   auto& session = platform::SKTestSession::shared();
//   session.addPurchaseAnswer({platform::SKTestSession::Answer::Defer});
//   queue.addPayment(payment);          // ends deferred (4)
//   session.approveAskToBuyTransaction(id);   // now purchased (1)
//
// Threads: every operation may be called from any thread; the changes it
// causes reach the observers on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <platform/foundation/error.h>

namespace platform {

class SKTestSession {
 public:
  enum class Answer { Approve, Cancel, Fail, Defer };
  struct PurchaseAnswer {
    Answer answer = Answer::Approve;
    std::int64_t errorCode = 0;  // for Fail
  };
  // The operations whose failure a test may ask for.
  enum class StoreAPI { LoadProducts, StartProductsRequest, AddPayment, FinishTransaction };

  static SKTestSession& shared();

  // Reads the catalogue from this file from now on (nothing: the default file
  // above); the file's failTransactionsEnabled setting comes with it.
  void setConfigurationFile(std::optional<std::string> path);
  // The catalogue's file, whether or not it exists; nothing when there is
  // none to look for.
  std::optional<std::string> configurationFile() const;

  bool failTransactionsEnabled() const;
  void setFailTransactionsEnabled(bool enabled);

  // The purchase sheet's next answer, after those given before.
  void addPurchaseAnswer(PurchaseAnswer answer);
  // Approves or declines (failed with SKErrorPaymentCancelled) a deferred
  // transaction; false when no deferred transaction has that identifier.
  bool approveAskToBuyTransaction(const std::string& transactionIdentifier);
  bool declineAskToBuyTransaction(const std::string& transactionIdentifier);

  // From now on, products requests fail with this error (nothing: they
  // answer again).
  void setSimulatedError(std::shared_ptr<Error> error, StoreAPI api = StoreAPI::LoadProducts);
  // From now on, the operation raises this exception (nothing: it does not).
  void setSimulatedException(std::optional<Exception> exception, StoreAPI api);

  // Back to the file's settings: no scripted answers, failures or exceptions.
  void resetToDefaultState();
  // Drops every unfinished transaction and the app's receipt.
  void clearTransactions();

  // Whether every change the store has made so far has reached the observers
  // and every started request has answered (deferred transactions wait for
  // their approval and do not count).
  bool isIdle() const;

 private:
  SKTestSession() = default;
};

}  // namespace platform
