// TovelAPIRequestQueue: the analytics kit's pending requests, in delivery
// order, mirrored into the request store.
//
// The network manager makes the one queue over the store at start-up and is
// its only user. The queue first restores what the store kept from earlier
// runs (oldest first, at most 1000; rows beyond the 1000th are deleted unsent)
// and puts those requests in front of everything enqueued meanwhile. Each
// change is handed on to the store: an enqueued request is saved, a dequeued
// one deleted, a suspended one rewritten. A suspended request is made idle
// again by its own repeating 10-second timer.
//
//   auto queue = TovelAPIRequestQueue::initWithPersistanceAdaptor(store);
//   queue->enqueueRequest(request);
//   queue->getRequestsOnResponse([](const TovelAPIRequestList& requests) {
//     // under the queue's lock: start the idle ones
//   });
//
// Threads: every operation may be called from any thread. One re-entrant lock
// guards the list, the limit, the restore flag and the waiting consumer, and
// is held while a consumer runs, so a consumer may call back into the queue.
// Store calls and timers stay outside the lock. Re-arm timers run on the run
// loop of the thread that suspended the request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <platform/foundation/runloop.h>
#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIPersistanceAdaptor.h>
#include <TovelAnalyticsKit/TovelAPIRequest.h>

using TovelAPIRequestList = std::vector<std::shared_ptr<TovelAPIRequest>>;
// A consumer receives the queue's own list (not a copy) and runs under the
// queue's lock. It may change requests' states, but must not enqueue or
// dequeue while it walks the list, which would change the list under it.
using TovelAPIRequestsConsumer = std::function<void(const TovelAPIRequestList& requests)>;

class TOVEL_API_EXPORT TovelAPIRequestQueue : public platform::Object,
                                              public std::enable_shared_from_this<TovelAPIRequestQueue> {
 public:
  // How many requests a queue takes before it drops new ones, before the
  // restore raises it.
  static constexpr std::uint64_t kInitialQueueLimit = 1000;
  // The re-arm timer's interval, seconds.
  static constexpr double kReArmInterval = 10.0;

  // An empty queue over the store, which starts restoring at once. With no
  // store the queue has nothing to restore and counts as restored.
  static std::shared_ptr<TovelAPIRequestQueue> initWithPersistanceAdaptor(
      std::shared_ptr<TovelAPIPersistanceAdaptor> store);
  static std::shared_ptr<TovelAPIRequestQueue> init();
  ~TovelAPIRequestQueue() override;

  // Holds the store and restores from it, unless it is the store held already.
  void setPersistanceAdaptor(std::shared_ptr<TovelAPIPersistanceAdaptor> store);
  std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor() const;
  // Asks the store for every stored request, with the merge as completion
  // (the store builds only the oldest 1000 in full).
  void getPersistedRequests();

  // Appends the request while the queue holds fewer than queueLimit, then
  // saves it; a request beyond the limit is dropped without a word.
  void enqueueRequest(const std::shared_ptr<TovelAPIRequest>& request);
  // Removes that very object (compared by identity) and deletes its row,
  // whether or not it was in the list.
  void dequeueRequest(const std::shared_ptr<TovelAPIRequest>& request);
  // A handler to call, from any thread but the store's, as soon as the
  // service has accepted the request: it deletes the request's row (or keeps
  // it from being written) and returns once that is done, so that no kill
  // from then on sends it again; it takes no lock of the queue's. The request stays in the list until it is
  // dequeued, which then deletes nothing more.
  std::function<void()> acceptanceHandlerForRequest(const std::shared_ptr<TovelAPIRequest>& request);
  // Suspends the request, schedules its re-arm timer on the calling thread's
  // run loop and rewrites its row.
  void suspendRequest(const std::shared_ptr<TovelAPIRequest>& request);
  // The re-arm tick: an in-flight request stops the timer; any other is made
  // idle and the timer goes on.
  void awakeRequest(platform::Timer& timer);
  // Runs the consumer on the list now, under the lock; before the restore has
  // been merged, keeps it (in place of any consumer kept earlier) for the
  // merge to run.
  void getRequestsOnResponse(TovelAPIRequestsConsumer consumer);
  // Makes every request of the list idle.
  void cancelRequests();
  // Whether the queue has no store or its restore has been merged.
  bool isCheckedPersistedRequests() const;

  // Plain readers and writers; each takes the lock.
  TovelAPIRequestList array() const;
  void setArray(TovelAPIRequestList array);
  std::uint64_t queueLimit() const;
  void setQueueLimit(std::uint64_t limit);
  bool didCheckedPersistedRequests() const;
  void setCheckedPersistedRequests(bool checked);
  TovelAPIRequestsConsumer responseHandler() const;
  void setResponseHandler(TovelAPIRequestsConsumer consumer);

  std::string className() const override { return "TovelAPIRequestQueue"; }

 private:
  TovelAPIRequestQueue();
  // Runs on the store's callback queue with the stored requests.
  void mergePersistedRequests(const TovelAPIPersistedObjects& objects, const TovelAPIPersistanceObjectList& beyond);

  mutable std::recursive_mutex lock_;
  TovelAPIRequestList array_;
  std::uint64_t queueLimit_ = kInitialQueueLimit;
  bool checkedPersistedRequests_ = false;
  TovelAPIRequestsConsumer responseHandler_;
  std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor_;
};
