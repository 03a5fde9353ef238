// The account file. The account is kept as the JSON document's own value
// tree, so that keys the stand-in does not know survive every change; the
// accessors read and write the keys they know, and fromJSON() checks the kind
// of every one of them first, so that the accessors never meet a key of the
// wrong kind.
#include <platform/authservices/apple_id_account.h>

#include <iterator>

#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/json.h>

namespace platform {
namespace {

// 4 << 20 is 4,194,304 bytes, the limit that load() hands to ReadFileContents.
constexpr std::size_t kMaxFileBytes = 4 << 20;

// The default account's own values.
constexpr const char kDefaultEmail[] = "appleseed@example.com";
// Used twice: the constructor stores both names, and name() falls back to them when the document
// has no "name" at all.
constexpr const char kDefaultGivenName[] = "John";
constexpr const char kDefaultFamilyName[] = "Appleseed";

// CheckAccount() walks this list, and setName() pairs it by index with its own array of parts, so
// a change of order or a new key has to be made in both places.
constexpr const char* kNameKeys[] = {"namePrefix", "givenName", "middleName", "familyName", "nameSuffix", "nickname"};

// The dictionary under the key, pointing into `parent` (objectForKey hands
// out a copy, which would not outlive the call).
const Dictionary* Child(const Dictionary& parent, const std::string& key) {
  // Null stands both for a missing key and for a value of another kind. The pointer is good only
  // while `parent` lives and is not changed.
  const Value* value = parent.find(key);
  return value ? value->asDictionary() : nullptr;
}

// For setters: they edit the copy and put it back under the same key. A missing group starts as an
// empty dictionary.
Dictionary ChildCopy(const Dictionary& parent, const char* key) {
  const Dictionary* child = Child(parent, key);
  return child ? *child : Dictionary();
}

std::optional<std::string> Text(const Dictionary* dictionary, const char* key) {
  if (!dictionary) return std::nullopt;
  return dictionary->objectForKey(key).optionalString();
}

// The entry under `key` of the dictionary under `group`, as a copy.
Dictionary Entry(const Dictionary& root, const char* group, const std::string& key) {
  const Dictionary* entries = Child(root, group);
  const Dictionary* entry = entries ? Child(*entries, key) : nullptr;
  return entry ? *entry : Dictionary();
}

// Copies the whole group, replaces one entry and stores the group again, since Child() gives
// read-only access. The group's other entries go through unchanged, and a missing group is created
// on the way.
void SetEntry(Dictionary& root, const char* group, const std::string& key, const Dictionary& entry) {
  Dictionary entries = ChildCopy(root, group);
  entries.setObject(entry, key);
  root.setObject(entries, group);
}

std::optional<std::string> TeamText(const Dictionary& root, const std::string& team, const char* key) {
  const Dictionary entry = Entry(root, "teams", team);
  return Text(&entry, key);
}

// Starts from the stored entry, so setting one text keeps the team's other keys: a new
// "privateEmail" leaves "user" as it was.
void SetTeamText(Dictionary& root, const std::string& team, const char* key, const std::string& text) {
  Dictionary entry = Entry(root, "teams", team);
  entry.setObject(text, key);
  SetEntry(root, "teams", team, entry);
}

// Why the value is not what the account file may hold under the key, or "".
std::string CheckText(const Dictionary& dictionary, const char* key, const std::string& where, bool required) {
  // An optional key may be missing or hold an empty text, but if present it must be a text. A
  // required one must also be non-empty: "user": "" is refused, while "email": "" passes.
  const Value* value = dictionary.find(key);
  if (!value) return required ? where + " lacks \"" + key + "\"" : "";
  if (!value->isString()) return where + "'s \"" + key + "\" is not a text";
  if (required && value->asString()->empty()) return where + "'s \"" + key + "\" is empty";
  return "";
}

// A missing key passes, because the accessors treat it as an empty group or use the defaults.
std::string CheckDictionary(const Dictionary& root, const char* key) {
  const Value* value = root.find(key);
  return value && !value->isDictionary() ? std::string("\"") + key + "\" is not a dictionary" : "";
}

// Gives the first fault found, or "" for a sound document. The kinds of the three groups are
// checked before their contents because Child() answers null for a group of the wrong kind, and
// the blocks below would then skip it as if it were missing.
std::string CheckAccount(const Dictionary& root) {
  std::string why = CheckText(root, "email", "the account", false);
  if (why.empty()) why = CheckDictionary(root, "name");
  if (why.empty()) why = CheckDictionary(root, "teams");
  if (why.empty()) why = CheckDictionary(root, "apps");
  if (!why.empty()) return why;
  if (const Dictionary* name = Child(root, "name")) {
    for (const char* key : kNameKeys) {
      if (why = CheckText(*name, key, "the name", false); !why.empty()) return why;
    }
  }
  if (const Value* status = root.find("realUserStatus")) {
    // The kind is tested first, so the number is only asked of an integer. 2 passes; 3 and -1 are
    // refused.
    if (!status->isInteger() || status->int64Value() < 0 || status->int64Value() > 2) {
      return "\"realUserStatus\" is not 0, 1 or 2";
    }
  }
  if (const Dictionary* teams = Child(root, "teams")) {
    // One bad entry condemns the whole document; `where` puts the team's key into the reason, so
    // that the entry can be found.
    for (const auto& [team, entry] : *teams) {
      const std::string where = "team " + team.description();
      const Dictionary* fields = entry.asDictionary();
      if (!fields) return where + " is not a dictionary";
      if (why = CheckText(*fields, "user", where, true); !why.empty()) return why;
      if (why = CheckText(*fields, "privateEmail", where, false); !why.empty()) return why;
    }
  }
  if (const Dictionary* apps = Child(root, "apps")) {
    for (const auto& [app, entry] : *apps) {
      const std::string where = "app " + app.description();
      const Dictionary* fields = entry.asDictionary();
      if (!fields) return where + " is not a dictionary";
      if (why = CheckText(*fields, "team", where, true); !why.empty()) return why;
      if (why = CheckText(*fields, "state", where, true); !why.empty()) return why;
      // CheckText() has just shown that the state is a non-empty text; this checks that it is a
      // known name. "notFound" is known too, so such an entry is accepted here and
      // credentialForApp() later answers nothing for it.
      if (!CredentialStateFromName(fields->objectForKey("state").optionalString().value_or(""))) return where + " has an unknown state";
      if (why = CheckText(*fields, "email", where, false); !why.empty()) return why;
      if (const Value* flag = fields->find("isPrivateEmail"); flag && !flag->isBool()) {
        return where + "'s \"isPrivateEmail\" is not true or false";
      }
    }
  }
  return "";
}

// Callers may pass no `error`; the reason is then dropped.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

std::string CredentialStateName(ASAuthorizationAppleIDProviderCredentialState state) {
  switch (state) {
    case ASAuthorizationAppleIDProviderCredentialRevoked: return "revoked";
    case ASAuthorizationAppleIDProviderCredentialAuthorized: return "authorized";
    case ASAuthorizationAppleIDProviderCredentialNotFound: return "notFound";
    case ASAuthorizationAppleIDProviderCredentialTransferred: return "transferred";
  }
  // Reached only by a value outside the enumerators, such as a number cast to the type.
  return "notFound";
}

// Searches by the names that CredentialStateName() gives, so the spelling is kept in one place. A
// new state must be added to this list as well, or files that hold it count as damaged. The match
// is exact: "Revoked" gives nothing.
std::optional<ASAuthorizationAppleIDProviderCredentialState> CredentialStateFromName(std::string_view name) {
  for (auto state : {ASAuthorizationAppleIDProviderCredentialRevoked, ASAuthorizationAppleIDProviderCredentialAuthorized,
                     ASAuthorizationAppleIDProviderCredentialNotFound,
                     ASAuthorizationAppleIDProviderCredentialTransferred}) {
    if (CredentialStateName(state) == name) return state;
  }
  return std::nullopt;
}

AppleIDAccount::AppleIDAccount() {
  root_.setObject(kDefaultEmail, "email");
  root_.setObject(Dictionary{{"givenName", kDefaultGivenName}, {"familyName", kDefaultFamilyName}}, "name");
  root_.setObject(static_cast<std::int64_t>(ASUserDetectionStatusLikelyReal), "realUserStatus");
  root_.setObject(Dictionary(), "teams");
  root_.setObject(Dictionary(), "apps");
}

std::optional<AppleIDAccount> AppleIDAccount::fromJSON(std::string_view json, std::string* error) {
  std::string why;
  auto value = JSONObjectWithData(json, &why);
  if (!value) {
    SetError(error, "not JSON (" + why + ")");
    return std::nullopt;
  }
  const Dictionary* root = value->asDictionary();
  if (!root) {
    SetError(error, "its root is not a dictionary");
    return std::nullopt;
  }
  if (why = CheckAccount(*root); !why.empty()) {
    SetError(error, why);
    return std::nullopt;
  }
  // The assignment replaces the default tree completely instead of merging into it. A key that the
  // file lacks therefore stays absent, and its accessor supplies the default when asked.
  AppleIDAccount account;
  account.root_ = *root;
  return account;
}

std::string AppleIDAccount::toJSON() const {
  // Every value in the tree came from JSON or from the setters, which store
  // only texts, numbers, booleans and dictionaries.
  return JSONDataWithObject(Value(root_), JSONWriting::PrettyPrinted).value_or("{}") + "\n";
}

std::string AppleIDAccount::email() const { return Text(&root_, "email").value_or(kDefaultEmail); }

void AppleIDAccount::setEmail(const std::string& email) { root_.setObject(email, "email"); }

// The default applies to the name as a whole, not to its parts: a stored {"givenName": "Ann"}
// gives Ann without a family name, not Ann Appleseed.
PersonNameComponents AppleIDAccount::name() const {
  const Dictionary* stored = Child(root_, "name");
  PersonNameComponents name;
  if (!stored) {
    name.givenName = kDefaultGivenName;
    name.familyName = kDefaultFamilyName;
    return name;
  }
  name.namePrefix = Text(stored, "namePrefix");
  name.givenName = Text(stored, "givenName");
  name.middleName = Text(stored, "middleName");
  name.familyName = Text(stored, "familyName");
  name.nameSuffix = Text(stored, "nameSuffix");
  name.nickname = Text(stored, "nickname");
  return name;
}

void AppleIDAccount::setName(const PersonNameComponents& name) {
  // Begins with the stored dictionary, so keys other than the six survive.
  Dictionary stored = ChildCopy(root_, "name");
  const std::optional<std::string>* parts[] = {&name.namePrefix, &name.givenName,  &name.middleName,
                                               &name.familyName, &name.nameSuffix, &name.nickname};
  for (std::size_t i = 0; i < std::size(kNameKeys); ++i) stored.setObject(Value(*parts[i]), kNameKeys[i]);
  root_.setObject(stored, "name");
}

std::int64_t AppleIDAccount::realUserStatus() const {
  const Value status = root_.objectForKey("realUserStatus");
  return status.isInteger() ? status.int64Value() : static_cast<std::int64_t>(ASUserDetectionStatusLikelyReal);
}

// Nothing is checked here: the caller must pass 0, 1 or 2, since fromJSON() refuses any other
// number when the file is next read.
void AppleIDAccount::setRealUserStatus(std::int64_t status) { root_.setObject(status, "realUserStatus"); }

std::optional<std::string> AppleIDAccount::userForTeam(const std::string& team) const {
  return TeamText(root_, team, "user");
}

void AppleIDAccount::setUserForTeam(const std::string& team, const std::string& user) {
  SetTeamText(root_, team, "user", user);
}

std::optional<std::string> AppleIDAccount::privateEmailForTeam(const std::string& team) const {
  return TeamText(root_, team, "privateEmail");
}

// The team also needs its user, set through setUserForTeam(), before the account is written:
// CheckAccount() refuses a team entry without "user".
void AppleIDAccount::setPrivateEmailForTeam(const std::string& team, const std::string& email) {
  SetTeamText(root_, team, "privateEmail", email);
}

std::optional<AppleIDAccount::AppCredential> AppleIDAccount::credentialForApp(
    const std::string& bundleIdentifier) const {
  const Dictionary entry = Entry(root_, "apps", bundleIdentifier);
  const auto state = CredentialStateFromName(Text(&entry, "state").value_or(""));
  // An app without an entry ends here as well: Entry() gives an empty dictionary, the state
  // becomes "", and no state has that name.
  if (!state || *state == ASAuthorizationAppleIDProviderCredentialNotFound) return std::nullopt;
  AppCredential credential;
  credential.team = Text(&entry, "team").value_or("");
  credential.state = *state;
  credential.email = Text(&entry, "email");
  credential.isPrivateEmail = entry.objectForKey("isPrivateEmail").boolValue();
  return credential;
}

// Keys of the entry that are not set here are kept. The team must not be empty, or the written
// file is refused at its next reading.
void AppleIDAccount::setCredentialForApp(const std::string& bundleIdentifier, const AppCredential& credential) {
  Dictionary entry = Entry(root_, "apps", bundleIdentifier);
  entry.setObject(credential.team, "team");
  entry.setObject(CredentialStateName(credential.state), "state");
  entry.setObject(Value(credential.email), "email");
  entry.setObject(credential.isPrivateEmail, "isPrivateEmail");
  SetEntry(root_, "apps", bundleIdentifier, entry);
}

// Drops the entry with all its keys, unlike storing the state "notFound", which reads the same
// through credentialForApp() but keeps the entry in the file.
void AppleIDAccount::removeCredentialForApp(const std::string& bundleIdentifier) {
  Dictionary apps = ChildCopy(root_, "apps");
  apps.removeObjectForKey(bundleIdentifier);
  root_.setObject(apps, "apps");
}

std::string AppleIDAccount::filePath() { return AppendPathComponent(DeviceHomePath(), "apple-id-account.json"); }

// Takes no lock itself; update() calls it with the lock already held.
std::optional<AppleIDAccount> AppleIDAccount::load(std::string* error) {
  const std::string path = filePath();
  std::string contents, why;
  switch (ReadFileContents(path, kMaxFileBytes, contents, &why)) {
    // A missing file is no error, whereas a failed read must not pass for one: update() would then
    // write the default account over a file that merely could not be read.
    case FileReadStatus::Missing: return AppleIDAccount();
    case FileReadStatus::Failed: SetError(error, why); return std::nullopt;
    case FileReadStatus::Ok: break;
  }
  auto account = fromJSON(contents, &why);
  if (!account) SetError(error, path + " is damaged: " + why);
  return account;
}

bool AppleIDAccount::update(const std::function<bool(AppleIDAccount& account)>& change, std::string* error) {
  // The lock file lies in this folder too, so the folder is made before the lock is taken.
  CreateDirectories(DeviceHomePath());
  const std::string path = filePath();
  // Held from the reading to the end of the writing. Otherwise two processes could both read the
  // old account, and the later write would undo the earlier change.
  FileLock lock(path + ".lock");
  auto account = load(error);
  if (!account) return false;
  // True here means that nothing failed, not that something changed; no file is written. A caller
  // that needs to know what happened must note it inside `change`.
  if (!change(*account)) return true;
  return WriteFileAtomically(path, account->toJSON(), kPrivateFileMode, error);
}

}  // namespace platform

