// NSError and NSException stand-ins: values that carry a failure to a handler
// or a log line, printed the way the platform prints them.
#include <platform/foundation/error.h>

namespace platform {

Error::Error(std::string domain, std::int64_t code, Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

std::string Error::localizedDescription() const {
  if (const Value* text = userInfo_.find(NSLocalizedDescriptionKey); text && text->isString())
    return *text->asString();
  return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

// The information dictionary prints on the same line, "{key=value, ...}", as
// the platform prints it, so that an error stays one log line.
std::string Error::description() const {
  std::string info = "{";
  bool first = true;
  for (const auto& [key, value] : userInfo_) {
    if (!first) info += ", ";
    first = false;
    info += key.description() + "=" + value.description();
  }
  info += "}";
  return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() +
         "\" UserInfo=" + info;
}

Exception::Exception(std::optional<std::string> name, std::optional<std::string> reason,
                     std::optional<Dictionary> userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {}

std::string Exception::description() const {
  if (reason_) return *reason_;
  if (name_) return *name_;
  return "(null)";
}

}  // namespace platform
