#include <TovelAnalyticsKit/TovelAPINetworkAdaptor.h>

#include <array>
#include <string>

#include <TovelAnalyticsKit/TovelAPIExtensions.h>

#include "TovelAPIInternal.h"

TovelAPINetworkAdaptor::~TovelAPINetworkAdaptor() = default;

void TovelAPINetworkAdaptor::sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkAcceptedHandler,
                                         TovelAPINetworkResponseHandler onResponse) {
  sendRequest(request, std::move(onResponse));
}

TovelAPIHTTPNetworkAdaptor::TovelAPIHTTPNetworkAdaptor() : requestManager_(std::make_shared<platform::HTTPClient>()) {}

TovelAPIHTTPNetworkAdaptor::~TovelAPIHTTPNetworkAdaptor() = default;

void TovelAPIHTTPNetworkAdaptor::executeRequests() { requestManager_->resume(); }

void TovelAPIHTTPNetworkAdaptor::suspendRequests() { requestManager_->suspend(); }

void TovelAPIHTTPNetworkAdaptor::cancelAllRequests() { requestManager_->cancelAllOperations(); }

bool TovelAPIHTTPNetworkAdaptor::isExecutingRequests() const { return !requestManager_->isSuspended(); }

std::uint64_t TovelAPIHTTPNetworkAdaptor::requestCount() const { return requestManager_->operationCount(); }

void TovelAPIHTTPNetworkAdaptor::sendRequest(const TovelAPIHTTPRequest& request,
                                             TovelAPINetworkResponseHandler onResponse) {
  sendRequest(request, nullptr, std::move(onResponse));
}

void TovelAPIHTTPNetworkAdaptor::sendRequest(const TovelAPIHTTPRequest& request,
                                             TovelAPINetworkAcceptedHandler onAccepted,
                                             TovelAPINetworkResponseHandler onResponse) {
  // The request's settings become the client's shared ones before anything
  // else, so they stay also when this request sends nothing.
  if (const auto& headers = request.HTTPHeaders()) {
    for (const auto& [key, value] : *headers) {
      const std::string* name = key.asString();
      if (!name) continue;
      const std::string* text = value.asString();
      requestManager_->setValueForHTTPHeaderField(text ? *text : value.description(), *name);
    }
  }
  if (request.timeoutInterval() > 0) requestManager_->setTimeoutInterval(request.timeoutInterval());
  requestManager_->setCachePolicy(request.cachePolicy());

  if (TovelAPIExtensions::isEmpty(platform::Value(request.baseURL()))) return;
  std::string URLString = *request.baseURL();
  if (!TovelAPIExtensions::isEmpty(platform::Value(request.path()))) {
    URLString += *request.path();
    if (URLString.back() != '/') URLString += '/';
  }

  static constexpr std::array<const char*, 6> kMethods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"};
  const std::int64_t method = request.HTTPMethod();
  if (method < 0 || method >= static_cast<std::int64_t>(kMethods.size())) return;

  auto completion = [onResponse = std::move(onResponse)](std::optional<platform::Data> body,
                                                         std::shared_ptr<platform::Error> error) {
    if (!onResponse) return;
    if (error) {
      onResponse(platform::Value(), error);
    } else {
      onResponse(body ? platform::Value(std::move(*body)) : platform::Value(), nullptr);
    }
  };
  // A URL reader would cut, split or rewrite such a path and send the report
  // elsewhere (a "#" ends it, "../" climbs out of it): the call fails, in its
  // turn on the client's queue, and sends nothing.
  if (!TovelAPIPathCarriesAPIKey(request.path().value_or(""))) {
    requestManager_->badURLTask(URLString, "The API key cannot be carried as one segment of the URL path.",
                                std::move(completion));
    return;
  }
  requestManager_->dataTask(kMethods[static_cast<std::size_t>(method)], URLString, request.parameters(),
                            std::move(onAccepted), std::move(completion));
}
