// The device's keychain (Security's SecItem operations) for generic-password
// items.
//
// One keychain store serves every app of the device: an SQLite file,
// keychain.db, in the device folder (PLATFORM_DEVICE_HOME, see
// <platform/foundation/filesystem.h>), made with mode 0600 and changed only in
// transactions, so that several processes may use it at once. An item has a
// class, a service, an access group, an account, its value bytes, an
// accessibility and a synchronizable mark; class, access group, service,
// account and the synchronizable mark together name one item. Writers of all
// processes take turns on keychain.db.lock beside it; a lookup answers again
// what it read before while the file is unchanged (its header's change
// counter, one read), so repeated lookups cost microseconds and still see
// every other process's write.
//
// Access groups. An app reaches its own group, its application identifier
// ("<TeamIdentifier>.<CFBundleIdentifier>", or the bundle identifier alone for
// a bundle without a team), and the groups that its entitlements list (the
// array `keychain-access-groups` of its Info.plist). An item added without an
// access group goes into the app's own group, so it belongs to that app alone.
// A query without an access group searches every group the app reaches; a
// query naming a group the app does not reach finds nothing, and a write to
// such a group fails with MissingEntitlement.
//
// Synchronisation. A query matches only items that are not synchronizable
// unless it asks for synchronizable items or for either kind (Any, the
// device's kSecAttrSynchronizableAny).
//
// Interaction. The stand-in never asks the user anything. While the device is
// locked (the device fact "DeviceLocked"), reading the value of an item whose
// accessibility is not one of the "always" kinds answers
// InteractionNotAllowed, as the device does for data-protected items.
//
// Failures. A keychain file that cannot be opened or read (damaged, not a
// database, a folder that cannot be written) never crashes the host: the
// operation answers NotAvailable (or Decode for damaged contents), and the
// file is left as it is.
//
//   platform::KeychainQuery query;
//   query.service = "com.example.game";
//   query.account = "token";
//   query.synchronizable = platform::KeychainSynchronizable::Any;
//   platform::KeychainItem item;
//   if (platform::Keychain::standard().copyMatching(query, &item) == platform::KeychainStatus::Success) ...
//
// Thread-safe: every call completes before it returns, from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <platform/foundation/bundle.h>
#include <platform/foundation/value.h>

namespace platform {

// Result codes, with the numbers the device uses for them.
enum class KeychainStatus : int {
  Success = 0,
  Param = -50,                    // a query or item that lacks what the call needs
  NotAvailable = -25291,          // the keychain store cannot be used
  DuplicateItem = -25299,         // add: the item exists already
  ItemNotFound = -25300,          // no item matches
  InteractionNotAllowed = -25308, // the item cannot be read now (device locked)
  Decode = -26275,                // the keychain store's contents are damaged
  MissingEntitlement = -34018,    // the app does not reach the access group
};

// A short text for the status, for log lines: "item not found" and so on.
std::string KeychainStatusDescription(KeychainStatus status);

// Item classes.
inline constexpr const char kSecClassGenericPassword[] = "generic-password";

// Accessibility of an item's value.
inline constexpr const char kSecAttrAccessibleWhenUnlocked[] = "when-unlocked";
inline constexpr const char kSecAttrAccessibleAfterFirstUnlock[] = "after-first-unlock";
inline constexpr const char kSecAttrAccessibleAlways[] = "always";
inline constexpr const char kSecAttrAccessibleWhenUnlockedThisDeviceOnly[] = "when-unlocked-this-device-only";
inline constexpr const char kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly[] = "after-first-unlock-this-device-only";
inline constexpr const char kSecAttrAccessibleAlwaysThisDeviceOnly[] = "always-this-device-only";

// Which items a query matches by their synchronizable mark.
enum class KeychainSynchronizable { No, Yes, Any };

// What a lookup, an update or a delete matches. Unset attributes match any
// value; the class must be given.
struct KeychainQuery {
  std::string itemClass = kSecClassGenericPassword;
  std::optional<std::string> service;
  std::optional<std::string> accessGroup;
  std::optional<std::string> account;
  KeychainSynchronizable synchronizable = KeychainSynchronizable::No;
  // kSecUseAuthenticationUIFail: fail instead of asking the user. The
  // stand-in never asks, so this changes nothing; it is accepted for the
  // callers that set it.
  bool authenticationUIFail = false;
};

// One item, as added or as found. An added item without an access group goes
// into the app's own group; a found item names its group.
struct KeychainItem {
  std::string itemClass = kSecClassGenericPassword;
  std::string service;
  std::optional<std::string> accessGroup;
  std::string account;
  Data value;
  std::string accessibility = kSecAttrAccessibleWhenUnlocked;
  bool synchronizable = false;
};

// The attributes that an update replaces; unset ones keep their values.
struct KeychainAttributes {
  std::optional<Data> value;
  std::optional<std::string> accessibility;
  std::optional<bool> synchronizable;
};

// What the keychain knows of the calling app.
struct KeychainAppIdentity {
  // The app's own access group.
  std::string applicationIdentifier;
  // The further groups its entitlements list, in their order.
  std::vector<std::string> accessGroups;

  // The identity that a bundle's Info.plist gives.
  static KeychainAppIdentity FromBundle(const Bundle& bundle);
};

class Keychain {
 public:
  // The device's keychain (keychain.db in the device folder) as the main
  // bundle's app sees it.
  static Keychain& standard();

  // A keychain over the store file at `path` as `app` sees it (for tests and
  // for a process that speaks for another app).
  Keychain(std::string path, KeychainAppIdentity app);
  ~Keychain();
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  const std::string& path() const { return path_; }
  const KeychainAppIdentity& app() const { return app_; }

  // SecItemAdd: adds the item. DuplicateItem when it exists already.
  KeychainStatus add(const KeychainItem& item);
  // SecItemUpdate: changes every matching item. ItemNotFound when none
  // matches.
  KeychainStatus update(const KeychainQuery& query, const KeychainAttributes& changes);
  // SecItemDelete: removes every matching item. ItemNotFound when none
  // matches.
  KeychainStatus remove(const KeychainQuery& query);
  // SecItemCopyMatching with a limit of one, returning attributes and data:
  // the first matching item (the app's own group first, then its listed
  // groups in their order). `result` may be null to only ask whether one
  // exists.
  KeychainStatus copyMatching(const KeychainQuery& query, KeychainItem* result);

 private:
  // The groups a query searches: the one it names (kept in `named`), or all
  // the app reaches.
  const std::vector<std::string>& groupsOf(const KeychainQuery& query, std::vector<std::string>& named) const;

  std::string path_;
  KeychainAppIdentity app_;
  // The groups the app reaches, its own first, each once.
  std::vector<std::string> reachable_;
  // Lookups, answered from what was last read while the file is unchanged.
  std::unique_ptr<class KeychainReader> reader_;
};

}  // namespace platform
