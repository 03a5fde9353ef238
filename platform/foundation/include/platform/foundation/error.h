// The platform's error and exception objects (NSError, NSException).
//
// An Error has a domain, a code and an information dictionary; the text under
// NSLocalizedDescriptionKey is its localized description. An Exception has a
// name, a reason and an information dictionary; printed through "%@" it shows
// its reason. They are values that travel in handlers, delegates and logs; the
// one exception to that is a framework that raises an Exception where the
// device's raises one (the store's payment queue), which throws it by value
// for the caller to catch as `const platform::Exception&`.
//
// Immutable once made: safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <platform/foundation/value.h>

namespace platform {

inline constexpr const char NSLocalizedDescriptionKey[] = "NSLocalizedDescription";
inline constexpr const char NSURLErrorDomain[] = "NSURLErrorDomain";
inline constexpr const char NSCocoaErrorDomain[] = "NSCocoaErrorDomain";

class Error : public Object {
 public:
  Error(std::string domain, std::int64_t code, Dictionary userInfo = {});

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }
  // The text under NSLocalizedDescriptionKey, or the platform's generic
  // "The operation couldn’t be completed. (<domain> error <code>.)".
  std::string localizedDescription() const;

  // "Error Domain=<domain> Code=<code> "<localized description>" UserInfo={...}"
  std::string description() const override;
  std::string className() const override { return "NSError"; }

 private:
  std::string domain_;
  std::int64_t code_;
  Dictionary userInfo_;
};

class Exception : public Object {
 public:
  Exception(std::optional<std::string> name, std::optional<std::string> reason,
            std::optional<Dictionary> userInfo);

  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& reason() const { return reason_; }
  const std::optional<Dictionary>& userInfo() const { return userInfo_; }

  // The reason; an exception without a reason shows its name, and one with
  // neither shows "(null)".
  std::string description() const override;
  std::string className() const override { return "NSException"; }

 private:
  std::optional<std::string> name_;
  std::optional<std::string> reason_;
  std::optional<Dictionary> userInfo_;
};

}  // namespace platform
