// TovelAPIRequest: one report on its way to the analytics service.
//
// A request is a complete description of one HTTPS call (base URL, path,
// method, headers, query parameters, timeout, cache policy) together with
// what delivery needs: its retry allowance, its delivery state and its row id
// in the request store. The request factory builds it when the report is
// made; the request queue keeps it, the store writes it, and the network
// manager sends it exactly as built, also after a restart.
//
//   auto request = TovelAPIRequest::request();
//   request->setBaseURL("https://analytics.example.com");
//   request->setPath("/api/v1/KEY/evt");
//   request->isConsumable();   // true: idle
//
// Only eight values are stored: "baseURL", "path", "HTTPMethod",
// "HTTPHeaders", "parameters", "timeoutInterval", "cachePolicy" and
// "retryCount". A request rebuilt from the store starts idle, with its row id
// taken from the row.
//
// Threads: the fields have no lock; once the factory has returned a request,
// the queue, the store's db queue and the network manager use it in turn. The
// delivery state alone is read and written atomically, from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIBaseModel.h>
#include <TovelAnalyticsKit/TovelAPIErrorBuilder.h>
#include <TovelAnalyticsKit/TovelAPIExport.h>

// HTTP method numbers: 0 "GET", 1 "HEAD", 2 "POST", 3 "PUT", 4 "PATCH",
// 5 "DELETE". Any other number names no method.
enum : std::int64_t {
  TovelAPIHTTPMethodGET = 0,
  TovelAPIHTTPMethodHEAD = 1,
  TovelAPIHTTPMethodPOST = 2,
  TovelAPIHTTPMethodPUT = 3,
  TovelAPIHTTPMethodPATCH = 4,
  TovelAPIHTTPMethodDELETE = 5,
};

// Delivery states.
enum : std::int64_t {
  TovelAPIRequestStateIdle = 0,       // may be started
  TovelAPIRequestStateInFlight = 1,   // handed to the HTTP adaptor
  TovelAPIRequestStateSuspended = 2,  // failed; waits for its re-arm timer
};

// What the HTTP adaptor reads of a request.
class TOVEL_API_EXPORT TovelAPIHTTPRequest {
 public:
  virtual ~TovelAPIHTTPRequest();
  // Scheme and host, without a trailing "/".
  virtual const std::optional<std::string>& baseURL() const = 0;
  virtual void setBaseURL(std::optional<std::string> baseURL) = 0;
  // The path below the host, beginning with "/".
  virtual const std::optional<std::string>& path() const = 0;
  virtual void setPath(std::optional<std::string> path) = 0;
  virtual std::int64_t HTTPMethod() const = 0;
  virtual void setHTTPMethod(std::int64_t method) = 0;
  // Extra request headers, name to value.
  virtual const std::optional<platform::Dictionary>& HTTPHeaders() const = 0;
  virtual void setHTTPHeaders(std::optional<platform::Dictionary> headers) = 0;
  // The query parameters.
  virtual const std::optional<platform::Dictionary>& parameters() const = 0;
  virtual void setParameters(std::optional<platform::Dictionary> parameters) = 0;
  // Seconds.
  virtual double timeoutInterval() const = 0;
  virtual void setTimeoutInterval(double seconds) = 0;
  // The platform's URL-request cache-policy number.
  virtual std::uint64_t cachePolicy() const = 0;
  virtual void setCachePolicy(std::uint64_t policy) = 0;
};

// What the request store needs of an object besides its serialisation: its
// row id.
//
// A row id belongs to one file of the store. The store also records which
// file that is (objectIdFile), so that after the file was deleted and made
// anew, the ids that objects still hold from the old file never reach a row
// of the new one. An id set with setObjectId() alone is taken as an id of the
// store's current file.
class TOVEL_API_EXPORT TovelAPIPersistanceObject : public virtual TovelAPISerializableModel {
 public:
  ~TovelAPIPersistanceObject() override;
  virtual std::optional<std::int64_t> objectId() const = 0;
  // Sets the id and clears the file it belongs to.
  virtual void setObjectId(std::optional<std::int64_t> objectId) = 0;
  // The store file that objectId belongs to; 0 when not recorded.
  virtual std::uint64_t objectIdFile() const = 0;
  virtual void setObjectIdFile(std::uint64_t file) = 0;
  // The name of the model class that rebuilds the object from its row.
  virtual std::string persistedClassName() const = 0;
  // Set once the object is no longer wanted in the file (a request that was
  // answered): a save of it that has not run yet adds no row. Any thread.
  virtual bool isDiscarded() const { return false; }
  virtual void setDiscarded() {}
};

class TOVEL_API_EXPORT TovelAPIRequest : public TovelAPIBaseModel,
                                         public TovelAPIHTTPRequest,
                                         public TovelAPIPersistanceObject,
                                         public TovelAPIErrorBuilderObject {
  TOVEL_API_MODEL(TovelAPIRequest)

 public:
  // A new request: no URL, path, headers or parameters; GET; timeout 10 s;
  // cache policy 0; retry count 5; no row id; idle.
  TovelAPIRequest();
  static std::shared_ptr<TovelAPIRequest> request();

  // The eight stored keys, each mapped to the property of the same name.
  static platform::Dictionary keyPathPropertyMapping();
  // The class that the service's answer is read into.
  static const TovelAPIModelClass& responseClass();

  const std::optional<std::string>& baseURL() const override { return baseURL_; }
  void setBaseURL(std::optional<std::string> baseURL) override { baseURL_ = std::move(baseURL); }
  const std::optional<std::string>& path() const override { return path_; }
  void setPath(std::optional<std::string> path) override { path_ = std::move(path); }
  std::int64_t HTTPMethod() const override { return HTTPMethod_; }
  void setHTTPMethod(std::int64_t method) override { HTTPMethod_ = method; }
  const std::optional<platform::Dictionary>& HTTPHeaders() const override { return HTTPHeaders_; }
  void setHTTPHeaders(std::optional<platform::Dictionary> headers) override { HTTPHeaders_ = std::move(headers); }
  const std::optional<platform::Dictionary>& parameters() const override { return parameters_; }
  void setParameters(std::optional<platform::Dictionary> parameters) override {
    parameters_ = std::move(parameters);
  }
  double timeoutInterval() const override { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) override { timeoutInterval_ = seconds; }
  std::uint64_t cachePolicy() const override { return cachePolicy_; }
  void setCachePolicy(std::uint64_t policy) override { cachePolicy_ = policy; }

  // How many failures the request may still have (the network manager drops
  // a failing request at 0).
  std::uint64_t retryCount() const { return retryCount_; }
  void setRetryCount(std::uint64_t count) { retryCount_ = count; }

  std::optional<std::int64_t> objectId() const override { return objectId_; }
  void setObjectId(std::optional<std::int64_t> objectId) override {
    objectId_ = objectId;
    objectIdFile_ = 0;
  }
  std::uint64_t objectIdFile() const override { return objectIdFile_; }
  void setObjectIdFile(std::uint64_t file) override { objectIdFile_ = file; }
  std::string persistedClassName() const override { return className(); }
  bool isDiscarded() const override { return discarded_.load(); }
  void setDiscarded() override { discarded_.store(true); }

  // The delivery state; atomic.
  std::int64_t state() const { return state_.load(); }
  void setState(std::int64_t state) { state_.store(state); }
  // Sets the state to `desired` only while it is `expected`; otherwise
  // answers false with `expected` set to the state found.
  bool compareAndSetState(std::int64_t& expected, std::int64_t desired) {
    return state_.compare_exchange_strong(expected, desired);
  }
  // Whether the request is idle.
  bool isConsumable() const { return state() == TovelAPIRequestStateIdle; }

  // "TovelAPIRequest : <base URL><path>", computed on every read.
  bool respondsToErrorDescription() const override { return true; }
  std::optional<std::string> errorDescription() const override;

 private:
  std::optional<std::string> baseURL_;
  std::optional<std::string> path_;
  std::int64_t HTTPMethod_ = TovelAPIHTTPMethodGET;
  std::optional<platform::Dictionary> HTTPHeaders_;
  std::optional<platform::Dictionary> parameters_;
  double timeoutInterval_ = 10.0;
  std::uint64_t cachePolicy_ = 0;
  std::uint64_t retryCount_ = 5;
  std::optional<std::int64_t> objectId_;
  std::uint64_t objectIdFile_ = 0;
  std::atomic<std::int64_t> state_{TovelAPIRequestStateIdle};
  std::atomic<bool> discarded_{false};
};
