// A keychain wrapper: text items of the generic-password class under one
// service (and, optionally, one access group), read and written by account.
//
// Values are UTF-8 texts. Lookups match items whatever their synchronizable
// mark and never ask the user. A write looks the item up first (failing
// instead of asking the user); when it exists, or the lookup answers that
// interaction is not allowed, it replaces the item's value, accessibility and
// synchronizable mark; when it does not exist it adds the item; any other
// lookup failure leaves the keychain unchanged. Every write gives the item
// the wrapper's accessibility and synchronizable mark (by default always,
// this device only, and not synchronizable). Writing no text deletes the
// item; an item that is not there counts as deleted.
//
// Failures are answered to the caller and written to the system log; an
// absent item is not a failure and is not logged.
//
//   platform::KeychainWrapper keychain("com.example.game");
//   keychain.setString("secret", "token");
//   std::optional<std::string> token = keychain.stringForKey("token");
//
// A wrapper is a small value bound to one keychain (Keychain::standard() by
// default), which must outlive it. Use one wrapper from one thread at a time;
// the keychain underneath is thread-safe.
#pragma once

#include <optional>
#include <string>

#include <platform/security/keychain.h>

namespace platform {

class KeychainWrapper {
 public:
  explicit KeychainWrapper(std::string service, std::optional<std::string> accessGroup = std::nullopt,
                           Keychain* keychain = nullptr);

  const std::string& service() const { return service_; }
  const std::optional<std::string>& accessGroup() const { return accessGroup_; }

  // The attributes that every write gives the item.
  void setSynchronizable(bool synchronizable) { synchronizable_ = synchronizable; }
  bool synchronizable() const { return synchronizable_; }
  void setAccessibility(std::string accessibility) { accessibility_ = std::move(accessibility); }
  const std::string& accessibility() const { return accessibility_; }

  // The text under the account: nothing when there is no such item, the
  // lookup fails, or the value is not UTF-8.
  std::optional<std::string> stringForKey(const std::string& account) const;
  // Writes the text under the account; no text deletes the item. Success, or
  // the keychain's failure; Param for bytes that are not UTF-8, which
  // stringForKey could not give back.
  KeychainStatus setString(const std::optional<std::string>& text, const std::string& account);
  // Deletes the item under the account; an absent item counts as deleted.
  KeychainStatus removeItemForKey(const std::string& account);

 private:
  KeychainQuery queryFor(const std::string& account) const;

  std::string service_;
  std::optional<std::string> accessGroup_;
  Keychain* keychain_;
  bool synchronizable_ = false;
  std::string accessibility_ = kSecAttrAccessibleAlwaysThisDeviceOnly;
};

}  // namespace platform
