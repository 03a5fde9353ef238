// Error and exception values of the analytics kit.
//
// Errors (platform::Error) are in the domain "com.tovelgames.error.domain" and
// carry at most one entry, the text under NSLocalizedDescriptionKey.
// Exceptions (platform::Exception) are built and logged, never thrown.
//
//   auto error = TovelAPIErrorBuilder::createErrorWithCodeDescription(-99997, "x");
//   error->localizedDescription();   // "Invalid argument - x"
//
// Codes: -99999 "Unknown error", -99998 "Invalid API Key", -99997 "Invalid
// argument", -99996 "Failed request", -99995 "Invalid response", -99994
// "Invalid object serialization"; any other code has no text.
// No state: any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <platform/foundation/error.h>
#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>

TOVEL_API_EXPORT extern const char* const TovelAPIErrorDomain;                         // "com.tovelgames.error.domain"
TOVEL_API_EXPORT extern const char* const TovelAPIErrorBuilderObjectKeyResponse;       // "RESPONSE"
TOVEL_API_EXPORT extern const char* const TovelAPIErrorBuilderObjectKeyResponseClass;  // "RESPONSE CLASS"

// An object that can describe itself in an error value. Both members are
// optional: respondsToErrorDescription() answers whether this object gives a
// description at all.
class TOVEL_API_EXPORT TovelAPIErrorBuilderObject {
 public:
  virtual ~TovelAPIErrorBuilderObject();
  virtual bool respondsToErrorDescription() const { return false; }
  virtual std::optional<std::string> errorDescription() const { return std::nullopt; }
  // Answers false when not implemented.
  virtual bool setErrorDescription(const std::optional<std::string>& /*errorDescription*/) { return false; }
};

class TOVEL_API_EXPORT TovelAPIErrorBuilder {
 public:
  TovelAPIErrorBuilder() = delete;

  static std::shared_ptr<platform::Error> createErrorWithCode(std::int64_t code);
  // The code's text, then " - " and the description's text form when the
  // description is not empty.
  static std::shared_ptr<platform::Error> createErrorWithCodeDescription(std::int64_t code,
                                                                         const platform::Value& description);
  // Described by the object's errorDescription when it is a
  // TovelAPIErrorBuilderObject that gives one.
  static std::shared_ptr<platform::Error> createErrorWithCodeObject(std::int64_t code,
                                                                    const platform::Value& object);
  // Described by the entries "key : value", joined with " - ".
  static std::shared_ptr<platform::Error> createErrorWithCodeUserInfo(
      std::int64_t code, const std::optional<platform::Dictionary>& userInfo);

  static std::shared_ptr<platform::Exception> createExceptionWithCode(std::int64_t code);
  // Named by the code's text; the reason "API Key cannot be nil, empty or
  // object other than string." for -99998 and none for other codes.
  static std::shared_ptr<platform::Exception> createExceptionWithCode(
      std::int64_t code, const std::optional<platform::Dictionary>& userInfo);

  // The text of a code, or nothing.
  static std::optional<std::string> textForCode(std::int64_t code);
};
