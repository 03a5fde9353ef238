// What the transport and delivery tests share: the local analytics service
// trusted by this process, reports addressed to it, a transport that counts
// what the manager asks of it, and a delegate that records every outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <TovelAnalyticsKit/TovelAPINetworkAdaptor.h>
#include <TovelAnalyticsKit/TovelAPINetworkManager.h>
#include <test_support/analytics_service.h>

namespace test_support {

// A service for one test; its CA is trusted by clients made afterwards.
std::unique_ptr<test_support::AnalyticsService> StartService(test_support::AnalyticsService::Options options = {});

// A GET report to the service: path "/api/v1/KEY/<code>" (the adaptor adds
// the final "/"), with the given parameters.
std::shared_ptr<TovelAPIRequest> ServiceReport(const test_support::AnalyticsService& service, const std::string& code,
                                               platform::Dictionary parameters = {});

// Runs the main loop until the condition holds, at most 15 real seconds.
bool RunMainUntil(const std::function<bool()>& condition);

// The HTTP adaptor, with a count of each call the manager makes.
class CountingAdaptor : public TovelAPINetworkAdaptor {
 public:
  void executeRequests() override;
  void suspendRequests() override;
  void cancelAllRequests() override;
  bool isExecutingRequests() const override { return http->isExecutingRequests(); }
  std::uint64_t requestCount() const override { return http->requestCount(); }
  void sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkResponseHandler onResponse) override;
  void sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkAcceptedHandler onAccepted,
                   TovelAPINetworkResponseHandler onResponse) override;

  std::shared_ptr<TovelAPIHTTPNetworkAdaptor> http = std::make_shared<TovelAPIHTTPNetworkAdaptor>();
  int executes = 0;
  int suspends = 0;
  int cancels = 0;
  int sends = 0;
};

struct Outcome {
  std::shared_ptr<TovelAPIRequest> request;
  platform::Value response;
  std::shared_ptr<platform::Error> error;
  std::int64_t code() const { return error ? error->code() : 0; }
};

class RecordingDelegate : public TovelAPINetworkManagerDelegate {
 public:
  explicit RecordingDelegate(bool implemented = true) : implemented_(implemented) {}
  bool respondsToRequestDidReceiveResponseWithError() const override { return implemented_; }
  void request(const std::shared_ptr<TovelAPIRequest>& request, const platform::Value& didReceiveResponse,
               const std::shared_ptr<platform::Error>& withError) override {
    outcomes.push_back({request, didReceiveResponse, withError});
  }
  std::vector<Outcome> outcomes;

 private:
  bool implemented_;
};

}  // namespace test_support
