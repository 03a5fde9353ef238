/*
 * Passes each call on to the process-wide StoreBackend, which holds the state, so the session
 * itself stores nothing. Changes made here therefore act on the same store that the payment queue
 * and products requests use.
 */
#include <platform/storekit/test_session.h>

#include "store_backend.h"

namespace platform {

SKTestSession& SKTestSession::shared() {
  // Allocated once and not deleted, so the session can still be used while static objects are
  // destroyed at exit.
  static SKTestSession* const session = new SKTestSession();
  return *session;
}

void SKTestSession::setConfigurationFile(std::optional<std::string> path) {
  StoreBackend::shared().setConfigurationFile(std::move(path));
}

std::optional<std::string> SKTestSession::configurationFile() const { return StoreBackend::shared().configurationFile(); }

bool SKTestSession::failTransactionsEnabled() const { return StoreBackend::shared().failTransactionsEnabled(); }

void SKTestSession::setFailTransactionsEnabled(bool enabled) { StoreBackend::shared().setFailTransactionsEnabled(enabled); }

void SKTestSession::addPurchaseAnswer(PurchaseAnswer answer) { StoreBackend::shared().addAnswer(answer); }

bool SKTestSession::approveAskToBuyTransaction(const std::string& identifier) {
  return StoreBackend::shared().answerAskToBuy(identifier, true);
}

bool SKTestSession::declineAskToBuyTransaction(const std::string& identifier) {
  return StoreBackend::shared().answerAskToBuy(identifier, false);
}

void SKTestSession::setSimulatedError(std::shared_ptr<Error> error, StoreAPI api) {
  // Only loading products takes a simulated error; for another API the call leaves the current
  // error as it was. Exceptions differ: they are passed on with their API, and the backend keeps
  // one for each.
  if (api == StoreAPI::LoadProducts) StoreBackend::shared().setSimulatedError(std::move(error));
}

void SKTestSession::setSimulatedException(std::optional<Exception> exception, StoreAPI api) {
  StoreBackend::shared().setSimulatedException(std::move(exception), api);
}

void SKTestSession::resetToDefaultState() { StoreBackend::shared().resetToDefaultState(); }

void SKTestSession::clearTransactions() { StoreBackend::shared().clearTransactions(); }

bool SKTestSession::isIdle() const { return StoreBackend::shared().isIdle(); }

}  // namespace platform
