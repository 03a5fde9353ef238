#include <TovelAnalyticsKit/TovelAPIErrorBuilder.h>

#include <TovelAnalyticsKit/TovelAPIExtensions.h>

const char* const TovelAPIErrorDomain = "com.tovelgames.error.domain";
const char* const TovelAPIErrorBuilderObjectKeyResponse = "RESPONSE";
const char* const TovelAPIErrorBuilderObjectKeyResponseClass = "RESPONSE CLASS";

TovelAPIErrorBuilderObject::~TovelAPIErrorBuilderObject() = default;

std::optional<std::string> TovelAPIErrorBuilder::textForCode(std::int64_t code) {
  switch (code) {
    case -99999:
      return "Unknown error";
    case -99998:
      return "Invalid API Key";
    case -99997:
      return "Invalid argument";
    case -99996:
      return "Failed request";
    case -99995:
      return "Invalid response";
    case -99994:
      return "Invalid object serialization";
    default:
      return std::nullopt;
  }
}

std::shared_ptr<platform::Error> TovelAPIErrorBuilder::createErrorWithCode(std::int64_t code) {
  return createErrorWithCodeDescription(code, platform::Value());
}

std::shared_ptr<platform::Error> TovelAPIErrorBuilder::createErrorWithCodeDescription(
    std::int64_t code, const platform::Value& description) {
  platform::Value text(textForCode(code));
  if (!TovelAPIExtensions::isEmpty(description)) text = StringWithFormat("%@ - %@", {text, description});
  platform::Dictionary userInfo;
  if (!text.isNothing()) userInfo.setObject(text, platform::NSLocalizedDescriptionKey);
  return std::make_shared<platform::Error>(TovelAPIErrorDomain, code, std::move(userInfo));
}

std::shared_ptr<platform::Error> TovelAPIErrorBuilder::createErrorWithCodeObject(std::int64_t code,
                                                                                 const platform::Value& object) {
  platform::Value description("");
  if (auto described = object.objectAs<TovelAPIErrorBuilderObject>();
      described && described->respondsToErrorDescription()) {
    description = platform::Value(described->errorDescription());
  }
  return createErrorWithCodeDescription(code, description);
}

std::shared_ptr<platform::Error> TovelAPIErrorBuilder::createErrorWithCodeUserInfo(
    std::int64_t code, const std::optional<platform::Dictionary>& userInfo) {
  platform::Value description("");
  if (userInfo) {
    for (const auto& [key, value] : *userInfo) {
      if (TovelAPIExtensions::isEmpty(key)) continue;
      platform::Value item = StringWithFormat("%@ : %@", {key, value});
      description = TovelAPIExtensions::isEmpty(description) ? item
                                                              : platform::Value(StringWithFormat("%@ - %@", {description, item}));
    }
  }
  return createErrorWithCodeDescription(code, description);
}

std::shared_ptr<platform::Exception> TovelAPIErrorBuilder::createExceptionWithCode(std::int64_t code) {
  return createExceptionWithCode(code, std::nullopt);
}

std::shared_ptr<platform::Exception> TovelAPIErrorBuilder::createExceptionWithCode(
    std::int64_t code, const std::optional<platform::Dictionary>& userInfo) {
  std::optional<std::string> reason;
  if (code == -99998) reason = "API Key cannot be nil, empty or object other than string.";
  return std::make_shared<platform::Exception>(textForCode(code), reason, userInfo);
}
