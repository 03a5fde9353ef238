#include <TovelAnalyticsKit/TovelAPINetworkManager.h>

#include <algorithm>

#include <TovelAnalyticsKit/TovelAPIErrorBuilder.h>

namespace {
constexpr std::int64_t kFailedRequest = -99996;
// The suspend-list length at which everything is cancelled.
constexpr std::size_t kFailuresBeforeCancel = 3;
}  // namespace

TovelAPINetworkManagerDelegate::~TovelAPINetworkManagerDelegate() = default;

TovelAPINetworkManager::TovelAPINetworkManager(std::shared_ptr<TovelAPINetworkAdaptor> networkAdaptor,
                                               std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor)
    : networkAdaptor_(std::move(networkAdaptor)), persistanceAdaptor_(std::move(persistanceAdaptor)) {}

std::shared_ptr<TovelAPINetworkManager> TovelAPINetworkManager::initWithNetworkAdaptor(
    std::shared_ptr<TovelAPINetworkAdaptor> networkAdaptor,
    std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor) {
  std::shared_ptr<TovelAPINetworkManager> manager(
      new TovelAPINetworkManager(std::move(networkAdaptor), std::move(persistanceAdaptor)));
  manager->requestQueue_ = TovelAPIRequestQueue::initWithPersistanceAdaptor(manager->persistanceAdaptor_);
  return manager;
}

TovelAPINetworkManager::~TovelAPINetworkManager() { stop(); }

void TovelAPINetworkManager::setPersistanceAdaptor(std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor) {
  persistanceAdaptor_ = std::move(persistanceAdaptor);
  if (requestQueue_) requestQueue_->setPersistanceAdaptor(persistanceAdaptor_);
}

void TovelAPINetworkManager::start() {
  if (!periodicRequestConsumerTimer_) {
    std::weak_ptr<TovelAPINetworkManager> weak = weak_from_this();
    periodicRequestConsumerTimer_ = platform::Timer::scheduledTimer(kConsumerInterval, true, [weak](platform::Timer&) {
      if (auto self = weak.lock()) self->consumeRequests();
    });
  }
  consumeRequests();
}

void TovelAPINetworkManager::stop() {
  if (periodicRequestConsumerTimer_) periodicRequestConsumerTimer_->invalidate();
  periodicRequestConsumerTimer_.reset();
}

void TovelAPINetworkManager::sendRequest(const std::shared_ptr<TovelAPIRequest>& request) {
  if (!request) {
    sendRequest(platform::Value());
    return;
  }
  if (requestQueue_) requestQueue_->enqueueRequest(request);
}

void TovelAPINetworkManager::sendRequest(const platform::Value& object) {
  if (auto request = object.objectAs<TovelAPIRequest>()) {
    sendRequest(request);
    return;
  }
  tellDelegate(nullptr, platform::Value(), TovelAPIErrorBuilder::createErrorWithCodeObject(kFailedRequest, object));
}

void TovelAPINetworkManager::cancelRequests() {
  networkAdaptor_->cancelAllRequests();
  if (requestQueue_) requestQueue_->cancelRequests();
}

void TovelAPINetworkManager::consumeRequests() {
  // Calls queued by an earlier pass but not yet running wait for this pass's
  // release, so each pass's calls go out in queue order after theirs.
  networkAdaptor_->suspendRequests();
  std::weak_ptr<TovelAPINetworkManager> weak = weak_from_this();
  platform::RunLoop::current().performAfterDelay(kConsumeGate, [weak] {
    if (auto self = weak.lock()) self->consumeRequestsAfterSuspendingNewRequests();
  });
}

void TovelAPINetworkManager::consumeRequestsAfterSuspendingNewRequests() {
  if (!requestQueue_) return;
  std::weak_ptr<TovelAPINetworkManager> weak = weak_from_this();
  // Before the restore has merged, the queue keeps this consumer and runs it
  // on the store's callback queue; the adaptor's queue stays held back until
  // then, since releasing it is the consumer's last step.
  requestQueue_->getRequestsOnResponse([weak](const TovelAPIRequestList& requests) {
    auto self = weak.lock();
    if (!self) return;
    for (const auto& request : requests) {
      if (request->isConsumable()) self->startRequest(request);
    }
    self->networkAdaptor_->executeRequests();
  });
}

void TovelAPINetworkManager::startRequest(const std::shared_ptr<TovelAPIRequest>& request) {
  if (!request) return;
  request->setState(TovelAPIRequestStateInFlight);
  std::weak_ptr<TovelAPINetworkManager> weak = weak_from_this();
  // The row of an accepted request goes as soon as the transport knows, and
  // before its next call goes out, without waiting for the main thread to
  // run the handler: a kill in between would otherwise send it again at the
  // next launch.
  TovelAPINetworkAcceptedHandler onAccepted =
      requestQueue_ ? requestQueue_->acceptanceHandlerForRequest(request) : nullptr;
  networkAdaptor_->sendRequest(
      *request, std::move(onAccepted), [weak, request](const platform::Value& responseObject, const std::shared_ptr<platform::Error>& error) {
        if (auto self = weak.lock()) self->handleResponse(request, responseObject, error);
      });
}

void TovelAPINetworkManager::handleResponse(const std::shared_ptr<TovelAPIRequest>& request,
                                            const platform::Value& responseObject,
                                            const std::shared_ptr<platform::Error>& error) {
  if (!error) {
    suspendList_.clear();
    if (requestQueue_) requestQueue_->dequeueRequest(request);
  } else {
    handleError(error, request);
  }
  tellDelegate(request, error ? platform::Value() : responseObject, error);
}

void TovelAPINetworkManager::handleError(const std::shared_ptr<platform::Error>& error,
                                         const std::shared_ptr<TovelAPIRequest>& forRequest) {
  if (error && error->code() == kNotConnectedToInternet) cancelRequests();
  if (!forRequest) return;
  const bool listed = std::find(suspendList_.begin(), suspendList_.end(), forRequest) != suspendList_.end();
  if (listed) return;
  if (forRequest->retryCount() != 0) {
    if (requestQueue_) requestQueue_->suspendRequest(forRequest);
    suspendList_.push_back(forRequest);
    if (suspendList_.size() == kFailuresBeforeCancel) cancelRequests();
  } else {
    if (requestQueue_) requestQueue_->dequeueRequest(forRequest);
    suspendList_.erase(std::remove(suspendList_.begin(), suspendList_.end(), forRequest), suspendList_.end());
  }
}

void TovelAPINetworkManager::tellDelegate(const std::shared_ptr<TovelAPIRequest>& request,
                                          const platform::Value& responseObject,
                                          const std::shared_ptr<platform::Error>& error) {
  auto delegate = delegate_.lock();
  if (delegate && delegate->respondsToRequestDidReceiveResponseWithError()) {
    delegate->request(request, responseObject, error);
  }
}
