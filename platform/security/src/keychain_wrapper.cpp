/*
 * Keeps text under an account name by turning calls into keychain queries, with the service and
 * access group fixed at construction. A read is one lookup followed by a UTF-8 check. A write
 * checks the text, looks whether the item exists, then updates or adds it; null text goes to
 * removal instead. Failures other than an absent item are logged without the value.
 */
#include <platform/security/keychain_wrapper.h>

#include <string_view>
#include <utility>

#include <platform/foundation/log.h>
#include <platform/foundation/utf8.h>

namespace platform {
namespace {

// Names the item, never its value: the values are secrets.
void LogFailure(const char* what, const std::string& service, const std::string& account, const std::string& reason) {
  Log("Keychain: could not " + std::string(what) + " the item (service=" + service + ", account=" + account +
      "): " + reason);
}

}  // namespace

// The keychain is borrowed and must outlive the wrapper; null picks the standard one.
KeychainWrapper::KeychainWrapper(std::string service, std::optional<std::string> accessGroup, Keychain* keychain)
    : service_(std::move(service)),
      accessGroup_(std::move(accessGroup)),
      keychain_(keychain ? keychain : &Keychain::standard()) {}

KeychainQuery KeychainWrapper::queryFor(const std::string& account) const {
  KeychainQuery query;
  query.itemClass = kSecClassGenericPassword;
  query.service = service_;
  query.accessGroup = accessGroup_;
  query.account = account;
  // Matches local and synchronized items alike, so an item is found whatever mark it was stored
  // with.
  query.synchronizable = KeychainSynchronizable::Any;
  return query;
}

std::optional<std::string> KeychainWrapper::stringForKey(const std::string& account) const {
  KeychainItem item;
  const KeychainStatus status = keychain_->copyMatching(queryFor(account), &item);
  // An absent item is an ordinary answer, so it is not logged.
  if (status == KeychainStatus::ItemNotFound) return std::nullopt;
  if (status != KeychainStatus::Success) {
    LogFailure("read", service_, account, KeychainStatusDescription(status));
    return std::nullopt;
  }
  std::string text(item.value.begin(), item.value.end());
  if (!IsValidUTF8(text)) {
    LogFailure("read", service_, account, "the value is not UTF-8 text");
    return std::nullopt;
  }
  return text;
}

KeychainStatus KeychainWrapper::setString(const std::optional<std::string>& text, const std::string& account) {
  // Null removes the item; an empty text is stored as an empty value.
  if (!text) return removeItemForKey(account);
  // Only text that stringForKey can give back is stored.
  if (!IsValidUTF8(*text)) {
    LogFailure("write", service_, account, "the value is not UTF-8 text");
    return KeychainStatus::Param;
  }
  const Data value(text->begin(), text->end());

  KeychainQuery query = queryFor(account);
  query.authenticationUIFail = true;
  // A null result asks only whether the item exists.
  KeychainStatus status = keychain_->copyMatching(query, nullptr);
  if (status == KeychainStatus::Success || status == KeychainStatus::InteractionNotAllowed) {
    // The item exists (perhaps unreadable while the device is locked): give it
    // the new value and this wrapper's attributes, whatever it had before.
    KeychainAttributes changes;
    // All three are set because an unset attribute keeps its stored value.
    changes.value = value;
    changes.accessibility = accessibility_;
    changes.synchronizable = synchronizable_;
    status = keychain_->update(queryFor(account), changes);
  } else if (status == KeychainStatus::ItemNotFound) {
    KeychainItem item;
    // Class, service, group and account repeat those of queryFor, or later lookups would miss the
    // item.
    item.itemClass = kSecClassGenericPassword;
    item.service = service_;
    item.accessGroup = accessGroup_;
    item.account = account;
    item.value = value;
    item.accessibility = accessibility_;
    item.synchronizable = synchronizable_;
    status = keychain_->add(item);
  }
  if (status != KeychainStatus::Success) LogFailure("write", service_, account, KeychainStatusDescription(status));
  return status;
}

KeychainStatus KeychainWrapper::removeItemForKey(const std::string& account) {
  const KeychainStatus status = keychain_->remove(queryFor(account));
  // Nothing to remove counts as success: the item is gone either way.
  if (status == KeychainStatus::Success || status == KeychainStatus::ItemNotFound) return KeychainStatus::Success;
  LogFailure("delete", service_, account, KeychainStatusDescription(status));
  return status;
}

}  // namespace platform
