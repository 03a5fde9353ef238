/*
 * Sets up the pieces of a network test: a local service whose certificate authority is trusted
 * first, reports aimed at its base URL, and a bounded wait on the main loop. The counting adaptor
 * sits between the manager and the HTTP adaptor; it notes a call and hands it on with the same
 * arguments, so the traffic stays real.
 */
#include "network_test_support.h"

#include <platform/foundation/runloop.h>

namespace test_support {

std::unique_ptr<test_support::AnalyticsService> StartService(test_support::AnalyticsService::Options options) {
  test_support::TrustAnalyticsServiceCA(ANALYTICS_SERVICE_PATH);
  return std::make_unique<test_support::AnalyticsService>(ANALYTICS_SERVICE_PATH, std::move(options));
}

std::shared_ptr<TovelAPIRequest> ServiceReport(const test_support::AnalyticsService& service, const std::string& code,
                                               platform::Dictionary parameters) {
  auto request = TovelAPIRequest::request();
  request->setBaseURL(service.baseURL());
  request->setPath("/api/v1/KEY/" + code);
  request->setParameters(std::move(parameters));
  return request;
}

bool RunMainUntil(const std::function<bool()>& condition) {
  // The result tells a met condition from a timeout, so a test has to check it.
  return platform::RunLoop::main().runUntil(condition, 15.0);
}

void CountingAdaptor::executeRequests() {
  // Counted before the call goes on, so a callback that runs inside it already sees the new
  // number.
  ++executes;
  http->executeRequests();
}

void CountingAdaptor::suspendRequests() {
  ++suspends;
  http->suspendRequests();
}

void CountingAdaptor::cancelAllRequests() {
  ++cancels;
  http->cancelAllRequests();
}

void CountingAdaptor::sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkResponseHandler onResponse) {
  ++sends;
  http->sendRequest(request, std::move(onResponse));
}

void CountingAdaptor::sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkAcceptedHandler onAccepted,
                                  TovelAPINetworkResponseHandler onResponse) {
  // Both overloads add to the same counter, so `sends` does not tell which one the manager chose.
  ++sends;
  http->sendRequest(request, std::move(onAccepted), std::move(onResponse));
}

}  // namespace test_support
