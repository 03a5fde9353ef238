// The analytics kit's transport.
//
// TovelAPINetworkAdaptor is what the network manager needs of a transport:
// turn one request into one call, report its outcome once, and hold back,
// release and cancel the calls that are queued. TovelAPIHTTPNetworkAdaptor
// is the one the kit uses: each request becomes one HTTPS call on the
// platform's HTTP client, whose serial queue runs one call at a time.
//
//   auto adaptor = std::make_shared<TovelAPIHTTPNetworkAdaptor>();
//   adaptor->sendRequest(*request, [](const platform::Value& body,
//                                     const std::shared_ptr<platform::Error>& error) {
//     // on the main thread: the body (data) and no error, or nothing and the error
//   });
//
// Settings a request carries (its headers, a timeout above 0, its cache
// policy) become the client's shared settings and stay for every later call.
// A request whose base URL is empty, or whose method number is not 0 to 5,
// sends nothing and its handler is never called. Every other outcome reaches
// the handler exactly once: a status from 200 to 299 as the body (for a
// "HEAD" call, neither body nor error); any other status as error -1011; a
// networking failure as the platform's URL error (-1009 offline, -999
// cancelled, ...); a URL that cannot be built as an error too. A report path
// ("/api/v1/<key>/<code>") whose API key is not one path segment as it
// stands (it holds "/", "?", "#", "%", a blank, a control or non-ASCII
// character, or is "." or "..") is such a URL: it fails with -1000 in its
// turn and nothing is sent, so no report goes out under a cut or moved path.
//
// A caller that keeps a durable record of the calls still to make can learn
// of a success early, on the client's thread (sendRequest() with an
// `onAccepted` handler), and need not wait for the main thread to forget it.
//
// Threads: sendRequest() comes from the network manager's delivery passes,
// which run one at a time under the request queue's lock; suspending,
// resuming and cancelling may come from any thread. Handlers run on the main
// thread, in the order in which the calls complete.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <platform/foundation/error.h>
#include <platform/foundation/value.h>
#include <platform/net/http_client.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIRequest.h>

// The outcome of one call: the response object (the body as data after a
// success, nothing after a failure) and the error (nothing after a success).
using TovelAPINetworkResponseHandler =
    std::function<void(const platform::Value& responseObject, const std::shared_ptr<platform::Error>& error)>;
// Told on the transport's own thread that a call has succeeded, ahead of its
// response handler; the transport starts its next call once it returns.
using TovelAPINetworkAcceptedHandler = std::function<void()>;

class TOVEL_API_EXPORT TovelAPINetworkAdaptor {
 public:
  virtual ~TovelAPINetworkAdaptor();
  // Releases the calls held back by suspendRequests().
  virtual void executeRequests() = 0;
  // Holds back the calls that have not started; a running call goes on.
  virtual void suspendRequests() = 0;
  // Cancels every call, running or waiting; each still reports, as a failure.
  virtual void cancelAllRequests() = 0;
  // Whether calls are not held back.
  virtual bool isExecutingRequests() const = 0;
  // The calls waiting and running.
  virtual std::uint64_t requestCount() const = 0;
  // Builds one call from the request and queues it; the handler is called
  // once with its outcome, except when nothing could be built (see above).
  virtual void sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkResponseHandler onResponse) = 0;
  // The same, and `onAccepted` is called as soon as the transport knows the
  // call succeeded, on its own thread, before the response handler is handed
  // to the main thread and before the next call goes out; never for a call
  // that fails. The response handler is
  // called as with the call above. A transport that cannot tell early
  // (the default) never calls `onAccepted`.
  virtual void sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkAcceptedHandler onAccepted,
                           TovelAPINetworkResponseHandler onResponse);
};

class TOVEL_API_EXPORT TovelAPIHTTPNetworkAdaptor : public platform::Object, public TovelAPINetworkAdaptor {
 public:
  // An adaptor over a new HTTP client: no base URL of its own, statuses 200
  // to 299 accepted with any content type, the body handed back unchanged,
  // one call at a time.
  TovelAPIHTTPNetworkAdaptor();
  ~TovelAPIHTTPNetworkAdaptor() override;

  // The HTTP client.
  const std::shared_ptr<platform::HTTPClient>& requestManager() const { return requestManager_; }

  void executeRequests() override;
  void suspendRequests() override;
  void cancelAllRequests() override;
  bool isExecutingRequests() const override;
  std::uint64_t requestCount() const override;
  void sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkResponseHandler onResponse) override;
  // `onAccepted` runs on the client's thread when the call gets a status from
  // 200 to 299.
  void sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkAcceptedHandler onAccepted,
                   TovelAPINetworkResponseHandler onResponse) override;

  std::string className() const override { return "TovelAPIHTTPNetworkAdaptor"; }

 private:
  const std::shared_ptr<platform::HTTPClient> requestManager_;
};
