// The device's Apple ID account: the user signed in on the device, and what
// each app was granted. It lives in apple-id-account.json in the device
// folder (PLATFORM_DEVICE_HOME), shared by every app of the device, mode 0600;
// a device without the file has the default account below, written there at
// its first change.
//
//   {
//     "email": "appleseed@example.com",
//     "name": {"givenName": "John", "familyName": "Appleseed"},
//     "realUserStatus": 2,
//     "teams": {"Q3HXM5WN9B": {"user": "001739.4a1c…e2.0917",
//                              "privateEmail": "k3x7q9…@privaterelay.appleid.com"}},
//     "apps": {"com.tovelgames.hostgame": {"team": "Q3HXM5WN9B", "state": "authorized",
//                                          "email": "appleseed@example.com",
//                                          "isPrivateEmail": false}}
//   }
//
// - email, name (namePrefix, givenName, middleName, familyName, nameSuffix,
//   nickname), realUserStatus (0 unsupported, 1 unknown, 2 likely real): the
//   account's own; a missing key gives the default account's value.
// - teams: per developer team, the user's stable identifier for that team,
//   made at the first sign-in of any of its apps, and the private relay
//   address handed to the team's apps when the user hides the real one.
// - apps: per bundle identifier, the app's credential: its team, its state
//   ("authorized", "revoked", "transferred"; an app without an entry is "not
//   found"), and the e-mail address it was given at its first authorization,
//   if it asked for one (identity tokens carry it).
//
// Keys the stand-in does not know are kept as they are. Every change is
// made under a lock between processes (apple-id-account.json.lock) and
// written atomically. A file that is not such a document (not JSON, a key of
// the wrong kind, an unknown state) is damaged: it is never overwritten, and
// whatever needs it fails with ASAuthorizationErrorUnknown and a line in the
// system log, until someone mends or removes it.
//
// Tests, tools and the demo change the account through this class as the
// device's Settings would (a revocation made between launches, say).
//
// Threads: an AppleIDAccount is a plain value. The file operations may be
// called from any thread and any process at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <platform/authservices/apple_id.h>
#include <platform/foundation/person_name.h>
#include <platform/foundation/value.h>

namespace platform {

class AppleIDAccount {
 public:
  struct AppCredential {
    std::string team;
    ASAuthorizationAppleIDProviderCredentialState state = ASAuthorizationAppleIDProviderCredentialAuthorized;
    std::optional<std::string> email;
    bool isPrivateEmail = false;
  };

  // The account of a device without the file: John Appleseed,
  // appleseed@example.com, likely a real user, no team and no app.
  AppleIDAccount();

  // The account that the JSON text holds, or nothing (with the reason) when
  // it is damaged. Never throws, whatever the bytes.
  static std::optional<AppleIDAccount> fromJSON(std::string_view json, std::string* error = nullptr);
  // The JSON text of the account, pretty-printed.
  std::string toJSON() const;

  std::string email() const;
  void setEmail(const std::string& email);
  PersonNameComponents name() const;
  void setName(const PersonNameComponents& name);
  std::int64_t realUserStatus() const;
  void setRealUserStatus(std::int64_t status);

  std::optional<std::string> userForTeam(const std::string& team) const;
  void setUserForTeam(const std::string& team, const std::string& user);
  std::optional<std::string> privateEmailForTeam(const std::string& team) const;
  void setPrivateEmailForTeam(const std::string& team, const std::string& email);

  // Nothing for an app without an entry (its state is "not found").
  std::optional<AppCredential> credentialForApp(const std::string& bundleIdentifier) const;
  void setCredentialForApp(const std::string& bundleIdentifier, const AppCredential& credential);
  void removeCredentialForApp(const std::string& bundleIdentifier);

  // The file in the device folder.
  static std::string filePath();
  // The account in the file: the default account when there is no file,
  // nothing (with the reason) when it cannot be read or is damaged.
  static std::optional<AppleIDAccount> load(std::string* error = nullptr);
  // Reads the account under the lock, lets `change` change it and writes it
  // back when `change` answers true. Answers false (with the reason) when the
  // file cannot be read, is damaged or cannot be written; it is then left as
  // it was.
  static bool update(const std::function<bool(AppleIDAccount& account)>& change, std::string* error = nullptr);

 private:
  Dictionary root_;
};

// Names of credential states as the account file writes them ("authorized",
// "revoked", "notFound", "transferred").
std::string CredentialStateName(ASAuthorizationAppleIDProviderCredentialState state);
std::optional<ASAuthorizationAppleIDProviderCredentialState> CredentialStateFromName(std::string_view name);

}  // namespace platform
