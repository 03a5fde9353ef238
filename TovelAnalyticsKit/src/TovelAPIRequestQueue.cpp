#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>

#include <algorithm>

TovelAPIRequestQueue::TovelAPIRequestQueue() = default;

TovelAPIRequestQueue::~TovelAPIRequestQueue() = default;

std::shared_ptr<TovelAPIRequestQueue> TovelAPIRequestQueue::initWithPersistanceAdaptor(
    std::shared_ptr<TovelAPIPersistanceAdaptor> store) {
  // The restore's completion holds the queue, so the queue must be owned
  // before the store is set.
  std::shared_ptr<TovelAPIRequestQueue> queue(new TovelAPIRequestQueue());
  queue->setPersistanceAdaptor(std::move(store));
  return queue;
}

std::shared_ptr<TovelAPIRequestQueue> TovelAPIRequestQueue::init() { return initWithPersistanceAdaptor(nullptr); }

void TovelAPIRequestQueue::setPersistanceAdaptor(std::shared_ptr<TovelAPIPersistanceAdaptor> store) {
  {
    std::lock_guard guard(lock_);
    if (store && store == persistanceAdaptor_) return;
    persistanceAdaptor_ = std::move(store);
  }
  getPersistedRequests();
}

std::shared_ptr<TovelAPIPersistanceAdaptor> TovelAPIRequestQueue::persistanceAdaptor() const {
  std::lock_guard guard(lock_);
  return persistanceAdaptor_;
}

void TovelAPIRequestQueue::getPersistedRequests() {
  auto store = persistanceAdaptor();
  if (!store) {
    // Nothing to restore from: the queue is restored at once, so consumers
    // never wait for a store that does not exist.
    mergePersistedRequests(TovelAPIPersistanceObjectList{}, {});
    return;
  }
  // Only the oldest 1000 are kept; the store need not build the rest in full.
  auto self = shared_from_this();
  store->fetchObjectsWithLimit(kInitialQueueLimit, [self](const TovelAPIPersistedObjects& objects,
                                                          const TovelAPIPersistanceObjectList& beyond) {
    self->mergePersistedRequests(objects, beyond);
  });
}

void TovelAPIRequestQueue::mergePersistedRequests(const TovelAPIPersistedObjects& objects,
                                                  const TovelAPIPersistanceObjectList& beyond) {
  // A failed query counts as a restore of nothing. Only requests can be
  // delivered; the store rebuilds nothing else, but an object of another
  // class is left where it is, in the file.
  TovelAPIRequestList restored;
  if (objects) {
    for (const auto& object : *objects) {
      if (auto request = std::dynamic_pointer_cast<TovelAPIRequest>(object)) restored.push_back(std::move(request));
    }
  }
  // The newest rows beyond the first 1000 are never delivered.
  if (!beyond.empty()) {
    if (auto store = persistanceAdaptor()) store->deleteObjectsInArray(beyond);
  }

  std::lock_guard guard(lock_);
  queueLimit_ += restored.size();
  array_.insert(array_.begin(), restored.begin(), restored.end());
  checkedPersistedRequests_ = true;
  if (responseHandler_) {
    // Cleared before it runs, so a consumer that hands over another one does
    // not lose it; both run under the lock.
    TovelAPIRequestsConsumer waiting = std::move(responseHandler_);
    responseHandler_ = nullptr;
    waiting(array_);
  }
}

void TovelAPIRequestQueue::enqueueRequest(const std::shared_ptr<TovelAPIRequest>& request) {
  if (!request) return;
  {
    std::lock_guard guard(lock_);
    if (array_.size() >= queueLimit_) return;
    array_.push_back(request);
  }
  if (auto store = persistanceAdaptor()) store->saveObject(request);
}

void TovelAPIRequestQueue::dequeueRequest(const std::shared_ptr<TovelAPIRequest>& request) {
  if (!request) return;
  {
    std::lock_guard guard(lock_);
    std::erase(array_, request);
  }
  // A request answered before its save ran is never written: that keeps the
  // store's queue short behind a burst, and no row of it is left to send
  // again after a kill. One accepted earlier has had its row deleted already.
  if (request->isDiscarded()) return;
  request->setDiscarded();
  if (auto store = persistanceAdaptor()) store->deleteObject(request);
}

std::function<void()> TovelAPIRequestQueue::acceptanceHandlerForRequest(
    const std::shared_ptr<TovelAPIRequest>& request) {
  if (!request) return nullptr;
  std::weak_ptr<TovelAPIPersistanceAdaptor> weakStore = persistanceAdaptor();
  std::weak_ptr<TovelAPIRequest> weakRequest = request;
  return [weakStore, weakRequest] {
    auto request = weakRequest.lock();
    if (!request || request->isDiscarded()) return;
    request->setDiscarded();
    if (auto store = weakStore.lock()) store->deleteObjectAndWait(request);
  };
}

void TovelAPIRequestQueue::suspendRequest(const std::shared_ptr<TovelAPIRequest>& request) {
  if (!request) return;
  request->setState(TovelAPIRequestStateSuspended);
  // The timer holds the queue and the request until its own tick stops it.
  auto self = shared_from_this();
  platform::Timer::scheduledTimer(
      kReArmInterval, true, [self](platform::Timer& timer) { self->awakeRequest(timer); },
      platform::Value(request));
  if (auto store = persistanceAdaptor()) store->updateObject(request);
}

void TovelAPIRequestQueue::awakeRequest(platform::Timer& timer) {
  auto request = timer.userInfo().objectAs<TovelAPIRequest>();
  if (!request) return;
  // Read and set in one step, so that a start on another thread between the
  // test and the write is never undone.
  std::int64_t state = request->state();
  while (state != TovelAPIRequestStateInFlight) {
    if (request->compareAndSetState(state, TovelAPIRequestStateIdle)) return;
  }
  timer.invalidate();
}

void TovelAPIRequestQueue::getRequestsOnResponse(TovelAPIRequestsConsumer consumer) {
  std::lock_guard guard(lock_);
  if (!checkedPersistedRequests_) {
    responseHandler_ = std::move(consumer);
    return;
  }
  if (consumer) consumer(array_);
}

void TovelAPIRequestQueue::cancelRequests() {
  std::lock_guard guard(lock_);
  for (const auto& request : array_) request->setState(TovelAPIRequestStateIdle);
}

bool TovelAPIRequestQueue::isCheckedPersistedRequests() const {
  std::lock_guard guard(lock_);
  return !persistanceAdaptor_ || checkedPersistedRequests_;
}

TovelAPIRequestList TovelAPIRequestQueue::array() const {
  std::lock_guard guard(lock_);
  return array_;
}

void TovelAPIRequestQueue::setArray(TovelAPIRequestList array) {
  std::lock_guard guard(lock_);
  array_ = std::move(array);
}

std::uint64_t TovelAPIRequestQueue::queueLimit() const {
  std::lock_guard guard(lock_);
  return queueLimit_;
}

void TovelAPIRequestQueue::setQueueLimit(std::uint64_t limit) {
  std::lock_guard guard(lock_);
  queueLimit_ = limit;
}

bool TovelAPIRequestQueue::didCheckedPersistedRequests() const {
  std::lock_guard guard(lock_);
  return checkedPersistedRequests_;
}

void TovelAPIRequestQueue::setCheckedPersistedRequests(bool checked) {
  std::lock_guard guard(lock_);
  checkedPersistedRequests_ = checked;
}

TovelAPIRequestsConsumer TovelAPIRequestQueue::responseHandler() const {
  std::lock_guard guard(lock_);
  return responseHandler_;
}

void TovelAPIRequestQueue::setResponseHandler(TovelAPIRequestsConsumer consumer) {
  std::lock_guard guard(lock_);
  responseHandler_ = std::move(consumer);
}
