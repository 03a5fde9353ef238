// TovelAPINetworkManager: drives the delivery of the analytics kit's reports.
//
// The facade makes the one manager at start-up over the HTTP adaptor and the
// request store; the manager makes the request queue over the store, which
// starts restoring the requests of earlier runs at once. Every report goes
// into the queue (and so into the store) whether delivery is on or off.
// While delivery is on, a tick every second holds back the adaptor's queue
// and, 0.1 s later, a delivery pass starts every idle request and releases
// the adaptor's queue, so the calls run one at a time in queue order.
//
//   auto manager = TovelAPINetworkManager::initWithNetworkAdaptor(adaptor, store);
//   manager->setDelegate(facade);
//   manager->sendRequest(request);   // queued and stored
//   manager->start();                // delivery on: a pass now and every second
//
// Outcomes: a success removes the request from the queue and the store and
// empties the suspend list. A failure suspends the request (idle again after
// its 10 s re-arm timer) and adds it to the suspend list; a request that
// fails again while in the list is left in flight until a cancel or a
// restart. An offline failure (-1009), or the third request in the suspend
// list, cancels every call and makes every queued request idle. A request
// whose retry count is 0 is removed instead of suspended. The delegate hears
// of every outcome.
//
// Threads: the facade uses the manager on the main thread. The timers run on
// the run loop of the thread that calls start(); response handlers and the
// delegate run on the main thread, which alone uses the suspend list. A
// delivery pass runs under the request queue's lock: on the main thread, or,
// for the one pass that waited for the restore, on the store's callback
// queue.
#pragma once

#include <memory>
#include <vector>

#include <platform/foundation/error.h>
#include <platform/foundation/runloop.h>
#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPINetworkAdaptor.h>
#include <TovelAnalyticsKit/TovelAPIPersistanceAdaptor.h>
#include <TovelAnalyticsKit/TovelAPIRequest.h>
#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>

// Told of every outcome of a request. Its one operation is optional:
// respondsToRequestDidReceiveResponseWithError() answers whether it is
// implemented, and the manager calls it only then.
class TOVEL_API_EXPORT TovelAPINetworkManagerDelegate {
 public:
  virtual ~TovelAPINetworkManagerDelegate();
  virtual bool respondsToRequestDidReceiveResponseWithError() const { return false; }
  // request:didReceiveResponse:withError: — the request (nothing when what
  // was handed over was not a request), the response body (data) after a
  // success or nothing after a failure, and the error (nothing after a
  // success).
  virtual void request(const std::shared_ptr<TovelAPIRequest>& /*request*/, const platform::Value& /*didReceiveResponse*/,
                       const std::shared_ptr<platform::Error>& /*withError*/) {}
};

class TOVEL_API_EXPORT TovelAPINetworkManager : public platform::Object,
                                                public std::enable_shared_from_this<TovelAPINetworkManager> {
 public:
  // The tick's interval and the gate between a tick and its delivery pass,
  // seconds.
  static constexpr double kConsumerInterval = 1.0;
  static constexpr double kConsumeGate = 0.1;
  // The code of an error that cancels everything: the device is offline.
  static constexpr std::int64_t kNotConnectedToInternet = -1009;

  // Keeps both and makes the request queue over the store, which starts the
  // restore. Delivery is off.
  static std::shared_ptr<TovelAPINetworkManager> initWithNetworkAdaptor(
      std::shared_ptr<TovelAPINetworkAdaptor> networkAdaptor,
      std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor);
  // Stops delivery first.
  ~TovelAPINetworkManager() override;

  const std::shared_ptr<TovelAPINetworkAdaptor>& networkAdaptor() const { return networkAdaptor_; }
  const std::shared_ptr<TovelAPIPersistanceAdaptor>& persistanceAdaptor() const { return persistanceAdaptor_; }
  // Hands the new store to the queue, which restores from it.
  void setPersistanceAdaptor(std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor);
  const std::shared_ptr<TovelAPIRequestQueue>& requestQueue() const { return requestQueue_; }
  void setRequestQueue(std::shared_ptr<TovelAPIRequestQueue> requestQueue) { requestQueue_ = std::move(requestQueue); }
  // The consumer timer while delivery is on, else nothing.
  const std::shared_ptr<platform::Timer>& periodicRequestConsumerTimer() const { return periodicRequestConsumerTimer_; }
  // The requests that failed since the last success, in order (main thread).
  const TovelAPIRequestList& suspendList() const { return suspendList_; }
  std::shared_ptr<TovelAPINetworkManagerDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly.
  void setDelegate(const std::shared_ptr<TovelAPINetworkManagerDelegate>& delegate) { delegate_ = delegate; }

  // Delivery on: the consumer timer (one only) on the current run loop, and a
  // tick at once in every case.
  void start();
  // Delivery off: the timer goes. Calls in flight and a pass already
  // scheduled still run; the adaptor's queue is left as it is.
  void stop();

  // Queues (and so stores) the request; the next pass sends it. Nothing, or
  // an object that is not a request, is refused with error -99996 to the
  // delegate.
  void sendRequest(const std::shared_ptr<TovelAPIRequest>& request);
  void sendRequest(const platform::Value& object);
  // Cancels every call of the adaptor, then makes every queued request idle.
  void cancelRequests();

  // The tick: holds back the adaptor's queue and schedules the delivery pass
  // kConsumeGate seconds later on the current run loop.
  void consumeRequests();
  // The delivery pass: under the queue's lock (once the restore has merged),
  // starts every idle request in queue order, then releases the adaptor's
  // queue.
  void consumeRequestsAfterSuspendingNewRequests();
  // Marks the request in flight and hands it to the adaptor.
  void startRequest(const std::shared_ptr<TovelAPIRequest>& request);
  // The failure rules, for a request whose call failed.
  void handleError(const std::shared_ptr<platform::Error>& error, const std::shared_ptr<TovelAPIRequest>& forRequest);

  std::string className() const override { return "TovelAPINetworkManager"; }

 private:
  TovelAPINetworkManager(std::shared_ptr<TovelAPINetworkAdaptor> networkAdaptor,
                         std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor);
  // The response handler of one call (main thread).
  void handleResponse(const std::shared_ptr<TovelAPIRequest>& request, const platform::Value& responseObject,
                      const std::shared_ptr<platform::Error>& error);
  void tellDelegate(const std::shared_ptr<TovelAPIRequest>& request, const platform::Value& responseObject,
                    const std::shared_ptr<platform::Error>& error);

  const std::shared_ptr<TovelAPINetworkAdaptor> networkAdaptor_;
  std::shared_ptr<TovelAPIPersistanceAdaptor> persistanceAdaptor_;
  std::shared_ptr<TovelAPIRequestQueue> requestQueue_;
  std::shared_ptr<platform::Timer> periodicRequestConsumerTimer_;
  TovelAPIRequestList suspendList_;
  std::weak_ptr<TovelAPINetworkManagerDelegate> delegate_;
};
