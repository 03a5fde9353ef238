/*
 * Describes a request to the model layer by pairing property names with accessors, and supplies
 * the key mapping, response model and log text that go with it.
 */
#include <TovelAnalyticsKit/TovelAPIRequest.h>

TovelAPIHTTPRequest::~TovelAPIHTTPRequest() = default;

TovelAPIPersistanceObject::~TovelAPIPersistanceObject() = default;

TOVEL_API_MODEL_CLASS(TovelAPIRequest, TovelAPIBaseModel, [](TovelAPIModelClass& entry) {
  using R = TovelAPIRequest;
  entry.setPropertyMappingHook(&R::keyPathPropertyMapping);
  entry.addProperty(TovelAPIModelProperty<R>("baseURL", &R::baseURL, &R::setBaseURL));
  entry.addProperty(TovelAPIModelProperty<R>("path", &R::path, &R::setPath));
  entry.addProperty(TovelAPIModelProperty<R>("HTTPMethod", &R::HTTPMethod, &R::setHTTPMethod));
  entry.addProperty(TovelAPIModelProperty<R>("HTTPHeaders", &R::HTTPHeaders, &R::setHTTPHeaders));
  entry.addProperty(TovelAPIModelProperty<R>("parameters", &R::parameters, &R::setParameters));
  entry.addProperty(TovelAPIModelProperty<R>("timeoutInterval", &R::timeoutInterval, &R::setTimeoutInterval));
  entry.addProperty(TovelAPIModelProperty<R>("cachePolicy", &R::cachePolicy, &R::setCachePolicy));
  entry.addProperty(TovelAPIModelProperty<R>("retryCount", &R::retryCount, &R::setRetryCount));
  // Registered like the others, but keyPathPropertyMapping has no entry for it, so the two lists
  // differ on purpose of this one name.
  entry.addProperty(TovelAPIModelProperty<R>("state", &R::state, &R::setState));
})

TovelAPIRequest::TovelAPIRequest() = default;

std::shared_ptr<TovelAPIRequest> TovelAPIRequest::request() { return std::make_shared<TovelAPIRequest>(); }

// Each key maps to the property of the same name, so a name here must match one registered above.
platform::Dictionary TovelAPIRequest::keyPathPropertyMapping() {
  return {{"baseURL", "baseURL"},         {"path", "path"},
          {"HTTPMethod", "HTTPMethod"},   {"HTTPHeaders", "HTTPHeaders"},
          {"parameters", "parameters"},   {"timeoutInterval", "timeoutInterval"},
          {"cachePolicy", "cachePolicy"}, {"retryCount", "retryCount"}};
}

// The same base response model is answered whatever the request's path or parameters.
const TovelAPIModelClass& TovelAPIRequest::responseClass() { return TovelAPIBaseResponseModel::modelClass(); }

std::optional<std::string> TovelAPIRequest::errorDescription() const {
  // The parts are joined without a separator, so a path must bring its own leading slash. An unset
  // part shows as "(null)": base URL "B" without a path ends in "B(null)".
  return className() + " : " + baseURL_.value_or("(null)") + path_.value_or("(null)");
}
