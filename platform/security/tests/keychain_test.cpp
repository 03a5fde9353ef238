/*
 * Exercises the keychain on real store files in temporary folders: item operations, access groups,
 * the synchronizable mark, the locked device, damaged or unusable files, and writes from several
 * processes. Small helpers build items and queries and fold a lookup into one string, so a value
 * and a failed status compare in the same way. Fixture tests open one file under three app
 * identities, so what one app writes can be checked through another. Two tests are bodies for
 * child processes: a parent test reruns this program with a filter and environment variables, and
 * without those variables they skip.
 */
#include <platform/security/keychain.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/device.h>
#include <platform/foundation/plist.h>
#include <platform/security/keychain_wrapper.h>
#include <test_support/support.h>

namespace platform {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Three apps of one device: two of one maker sharing a group, and a stranger.
const KeychainAppIdentity kGame{"TEAM1.com.example.game", {"TEAM1.com.example.shared"}};
const KeychainAppIdentity kEditor{"TEAM1.com.example.editor", {"TEAM1.com.example.shared"}};
// With no listed groups and another team, this app can reach nothing but the group named by its
// own identifier.
const KeychainAppIdentity kStranger{"TEAM2.org.other.app", {}};
// Must equal the group listed for kGame and kEditor, or the sharing tests would fail for want of
// an entitlement.
const std::string kShared = "TEAM1.com.example.shared";

Data Bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// Leaves itemClass at its default, which the round trip test expects to be the generic password
// class. Without a group the item goes to the adding app's own one.
KeychainItem Item(const std::string& service, const std::string& account, const std::string& value,
                  std::optional<std::string> group = std::nullopt, bool synchronizable = false,
                  const std::string& accessibility = kSecAttrAccessibleWhenUnlocked) {
  KeychainItem item;
  item.service = service;
  item.account = account;
  item.value = Bytes(value);
  item.accessGroup = std::move(group);
  item.synchronizable = synchronizable;
  item.accessibility = accessibility;
  return item;
}

// An unset service or account matches any, while an empty text matches only the empty name. The
// mark defaults to No, so synchronized items stay out of sight unless a test passes Yes or Any.
KeychainQuery Query(std::optional<std::string> service, std::optional<std::string> account,
                    std::optional<std::string> group = std::nullopt,
                    KeychainSynchronizable synchronizable = KeychainSynchronizable::No) {
  KeychainQuery query;
  query.service = std::move(service);
  query.account = std::move(account);
  query.accessGroup = std::move(group);
  query.synchronizable = synchronizable;
  return query;
}

// Accessibility and mark stay unset, so an update with these changes keeps the stored ones.
KeychainAttributes NewValue(const std::string& value) {
  KeychainAttributes changes;
  changes.value = Bytes(value);
  return changes;
}

// The value found for the query, or the status that the lookup answered.
std::string Found(Keychain& keychain, const KeychainQuery& query) {
  KeychainItem item;
  KeychainStatus status = keychain.copyMatching(query, &item);
  // The angle brackets keep a status apart from a stored value: an absent item reads "<item not
  // found>".
  if (status != KeychainStatus::Success) return "<" + KeychainStatusDescription(status) + ">";
  return std::string(item.value.begin(), item.value.end());
}

// Which of the two comes back depends on how SQLite trips over the damage: StatusForSqlite gives
// Decode for a corrupt file, a file that is no database or a wrong schema, and NotAvailable for
// the rest. The tests accept either.
bool IsStoreFailure(KeychainStatus status) {
  return status == KeychainStatus::Decode || status == KeychainStatus::NotAvailable;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined gives 0, which differs from the modes the tests expect of a
  // store.
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Drops the file type bits and keeps the permissions: a regular file's 0100600 becomes 0600.
  return st.st_mode & 07777;
}

// Three views of one store file. The test framework builds a new fixture for each test, so each
// starts in a fresh folder without a store, and the first add creates it.
class KeychainTest : public ::testing::Test {
 protected:
  // The declaration order matters: path is built from dir and the keychains from path. Destruction
  // runs backwards, so the keychains go before the folder.
  TempDir dir;
  std::string path = dir / "keychain.db";
  Keychain game{path, kGame};
  Keychain editor{path, kEditor};
  Keychain stranger{path, kStranger};
};

// ---------------------------------------------------------------------------
// Items

TEST_F(KeychainTest, AddCopyUpdateRemoveRoundTrip) {
  // The explicit length of 8 carries the text past its zero byte; without it the string would end
  // after "se". The last byte, 0xff, cannot occur in UTF-8, so the value is plainly bytes and not
  // text.
  KeychainItem added = Item("svc", "token", std::string("se\0cret\xff", 8), std::nullopt, false,
                            kSecAttrAccessibleAfterFirstUnlock);
  ASSERT_EQ(game.add(added), KeychainStatus::Success);
  EXPECT_EQ(game.add(added), KeychainStatus::DuplicateItem);
  // This item differs in accessibility as well as in value. Neither is among the UNIQUE columns,
  // so it still collides with the first.
  EXPECT_EQ(game.add(Item("svc", "token", "other")), KeychainStatus::DuplicateItem) << "the value names no item";

  KeychainItem found;
  ASSERT_EQ(game.copyMatching(Query("svc", "token"), &found), KeychainStatus::Success);
  EXPECT_EQ(found.itemClass, kSecClassGenericPassword);
  EXPECT_EQ(found.service, "svc");
  EXPECT_EQ(found.account, "token");
  EXPECT_EQ(found.accessGroup, kGame.applicationIdentifier) << "an item without a group goes to the app's own";
  EXPECT_EQ(found.value, added.value) << "bytes kept exactly, zero byte included";
  EXPECT_EQ(found.accessibility, kSecAttrAccessibleAfterFirstUnlock);
  EXPECT_FALSE(found.synchronizable);
  // A null result asks only whether a match exists.
  EXPECT_EQ(game.copyMatching(Query("svc", "token"), nullptr), KeychainStatus::Success);

  KeychainAttributes changes;
  // Set but empty, which is not the same as unset. Statement::bindData binds a zero-length blob
  // for it, since a NULL would make the update keep the old value.
  changes.value = Data{};
  changes.accessibility = kSecAttrAccessibleAlways;
  ASSERT_EQ(game.update(Query("svc", "token"), changes), KeychainStatus::Success);
  ASSERT_EQ(game.copyMatching(Query("svc", "token"), &found), KeychainStatus::Success);
  EXPECT_EQ(found.value, Data{}) << "an empty value is a value";
  EXPECT_EQ(found.accessibility, kSecAttrAccessibleAlways);

  EXPECT_EQ(game.update(Query("svc", "absent"), NewValue("x")), KeychainStatus::ItemNotFound);
  EXPECT_EQ(game.remove(Query("svc", "token")), KeychainStatus::Success);
  EXPECT_EQ(game.copyMatching(Query("svc", "token"), &found), KeychainStatus::ItemNotFound);
  // The first removal took the row, so a second one reports that there was nothing left to match.
  EXPECT_EQ(game.remove(Query("svc", "token")), KeychainStatus::ItemNotFound);
}

// Four items under two services and an empty one show how far an unset service or account reaches.
// A lookup answers one item, whereas an update or a removal takes in all that match.
TEST_F(KeychainTest, UnsetAttributesMatchEveryItem) {
  ASSERT_EQ(game.add(Item("a", "one", "a1")), KeychainStatus::Success);
  ASSERT_EQ(game.add(Item("a", "two", "a2")), KeychainStatus::Success);
  ASSERT_EQ(game.add(Item("b", "one", "b1")), KeychainStatus::Success);
  ASSERT_EQ(game.add(Item("", "", "empty names")), KeychainStatus::Success) << "empty texts are names too";

  EXPECT_EQ(Found(game, Query("b", "one")), "b1");
  // The empty texts are bound as text of length zero, not as NULL, so this finds the one item with
  // empty names and not just the first row.
  EXPECT_EQ(Found(game, Query("", "")), "empty names");
  EXPECT_EQ(Found(game, Query("b", "two")), "<item not found>");
  EXPECT_EQ(Found(game, Query(std::nullopt, "two")), "a2");

  // Two rows have the account "one", a/one and b/one, and both must change; the UPDATE statement
  // has no limit, unlike the SELECT. Item a/two has another account and keeps "a2".
  ASSERT_EQ(game.update(Query(std::nullopt, "one"), NewValue("changed")), KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query("a", "one")), "changed");
  EXPECT_EQ(Found(game, Query("b", "one")), "changed");
  EXPECT_EQ(Found(game, Query("a", "two")), "a2");

  // Removes a/one and a/two together. The lookup that follows leaves the account unset as well, so
  // it would find either of them if one had survived.
  ASSERT_EQ(game.remove(Query("a", std::nullopt)), KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query("a", std::nullopt)), "<item not found>");
  EXPECT_EQ(Found(game, Query("b", "one")), "changed");
}

// The names are bound as statement parameters, so quotes and SQL words inside them are plain
// characters. Pasted into the statement, the service could end the INSERT and drop the table, and
// the account could turn the match into one that holds for any row.
TEST_F(KeychainTest, InputsAreDataNotSql) {
  const std::string hostile = "x'); DROP TABLE items; --";
  ASSERT_EQ(game.add(Item(hostile, "' OR 1=1 --", "v")), KeychainStatus::Success);
  ASSERT_EQ(game.add(Item("plain", "plain", "p")), KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query(hostile, "' OR 1=1 --")), "v");
  // No row pairs this service with this account. Were the account read as SQL, its OR 1=1 would
  // let the lookup answer an item here.
  EXPECT_EQ(Found(game, Query("plain", "' OR 1=1 --")), "<item not found>");
  EXPECT_EQ(Found(game, Query("plain", "plain")), "p");
}

// A request with a missing or unknown class, an unknown accessibility or no change at all is
// answered with Param and leaves the store as it was.
TEST_F(KeychainTest, RejectsRequestsThatLackWhatTheyNeed) {
  KeychainItem noClass = Item("s", "a", "v");
  noClass.itemClass = "";
  KeychainItem otherClass = Item("s", "a", "v");
  otherClass.itemClass = "internet-password";
  KeychainItem badAccessibility = Item("s", "a", "v", std::nullopt, false, "sometimes");
  EXPECT_EQ(game.add(noClass), KeychainStatus::Param);
  EXPECT_EQ(game.add(otherClass), KeychainStatus::Param);
  EXPECT_EQ(game.add(badAccessibility), KeychainStatus::Param);

  // The item has to exist from here on: the bad requests below then fail for what they lack, and
  // not because nothing matches.
  ASSERT_EQ(game.add(Item("s", "a", "v")), KeychainStatus::Success);
  KeychainQuery noClassQuery = Query("s", "a");
  noClassQuery.itemClass = "";
  KeychainAttributes badChange;
  badChange.accessibility = "sometimes";
  EXPECT_EQ(game.copyMatching(noClassQuery, nullptr), KeychainStatus::Param);
  EXPECT_EQ(game.update(noClassQuery, NewValue("x")), KeychainStatus::Param);
  EXPECT_EQ(game.remove(noClassQuery), KeychainStatus::Param);
  EXPECT_EQ(game.update(Query("s", "a"), KeychainAttributes{}), KeychainStatus::Param) << "nothing to change";
  EXPECT_EQ(game.update(Query("s", "a"), badChange), KeychainStatus::Param);
  EXPECT_EQ(Found(game, Query("s", "a")), "v") << "a rejected update changes nothing";
}

// ---------------------------------------------------------------------------
// Access groups

TEST_F(KeychainTest, OwnGroupBelongsToTheAppAlone) {
  ASSERT_EQ(game.add(Item("svc", "token", "game's")), KeychainStatus::Success);
  // Same service and account as the game's item, yet no duplicate: the access group is one of the
  // UNIQUE columns, and each item went to its own app's group.
  ASSERT_EQ(editor.add(Item("svc", "token", "editor's")), KeychainStatus::Success) << "another app's own item";

  EXPECT_EQ(Found(game, Query("svc", "token")), "game's");
  EXPECT_EQ(Found(editor, Query("svc", "token")), "editor's");
  EXPECT_EQ(Found(stranger, Query("svc", "token")), "<item not found>");
  // Looking into a group the app is not entitled to reads as an absent item, so the answer does
  // not tell that the item exists. The writes below are refused openly with MissingEntitlement.
  EXPECT_EQ(Found(editor, Query("svc", "token", kGame.applicationIdentifier)), "<item not found>");

  const auto gameGroup = Query("svc", "token", kGame.applicationIdentifier);
  EXPECT_EQ(editor.update(gameGroup, NewValue("x")), KeychainStatus::MissingEntitlement);
  EXPECT_EQ(editor.remove(gameGroup), KeychainStatus::MissingEntitlement);
  EXPECT_EQ(editor.add(Item("svc", "other", "x", kGame.applicationIdentifier)), KeychainStatus::MissingEntitlement);

  // The stranger names no group, so only its own groups are searched. It gets ItemNotFound here
  // and not MissingEntitlement, which answers a group that was named.
  ASSERT_EQ(stranger.remove(Query("svc", "token")), KeychainStatus::ItemNotFound);
  ASSERT_EQ(editor.remove(Query("svc", "token")), KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query("svc", "token")), "game's") << "the editor removed only its own item";
}

// An item in a group that two apps list is one item for both: either may find, change or remove
// it, and the other sees the result. An app that does not list the group is kept out.
TEST_F(KeychainTest, SharedGroupServesEveryEntitledApp) {
  ASSERT_EQ(game.add(Item("svc", "shared", "v1", kShared)), KeychainStatus::Success);
  EXPECT_EQ(Found(editor, Query("svc", "shared")), "v1") << "found without naming the group";
  EXPECT_EQ(Found(editor, Query("svc", "shared", kShared)), "v1");
  // The editor meets the game's row: the group, service, account and mark are equal, and the app
  // that added the item is no part of its name.
  EXPECT_EQ(editor.add(Item("svc", "shared", "again", kShared)), KeychainStatus::DuplicateItem);
  // No group is named, so the update has to reach beyond the editor's own group to the shared one.
  ASSERT_EQ(editor.update(Query("svc", "shared"), NewValue("v2")), KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query("svc", "shared", kShared)), "v2");

  EXPECT_EQ(Found(stranger, Query("svc", "shared")), "<item not found>");
  EXPECT_EQ(Found(stranger, Query("svc", "shared", kShared)), "<item not found>");
  EXPECT_EQ(stranger.add(Item("svc", "mine", "x", kShared)), KeychainStatus::MissingEntitlement);
  EXPECT_EQ(stranger.update(Query("svc", "shared", kShared), NewValue("x")), KeychainStatus::MissingEntitlement);
  EXPECT_EQ(stranger.remove(Query("svc", "shared", kShared)), KeychainStatus::MissingEntitlement);
  // The refused calls above left the value that the editor wrote.
  EXPECT_EQ(Found(game, Query("svc", "shared")), "v2");

  ASSERT_EQ(editor.remove(Query("svc", "shared", kShared)), KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query("svc", "shared")), "<item not found>");
}

TEST_F(KeychainTest, LookupPrefersOwnGroupThenListedOrder) {
  // The groups are listed as second, then first, against the meaning of their names. The search
  // order is therefore the app's own group, TEAM1.second, TEAM1.first.
  const KeychainAppIdentity app{"TEAM1.com.example.game", {"TEAM1.second", "TEAM1.first"}};
  Keychain keychain(path, app);
  // Added in the reverse of the search order, so the store's order alone
  // would give the wrong one.
  ASSERT_EQ(keychain.add(Item("svc", "acct", "first", "TEAM1.first")), KeychainStatus::Success);
  ASSERT_EQ(keychain.add(Item("svc", "acct", "second", "TEAM1.second")), KeychainStatus::Success);
  ASSERT_EQ(keychain.add(Item("svc", "acct", "own")), KeychainStatus::Success);

  KeychainItem found;
  // Three items match here, one in each group, and the lookup has to choose by group.
  ASSERT_EQ(keychain.copyMatching(Query("svc", "acct"), &found), KeychainStatus::Success);
  EXPECT_EQ(std::string(found.value.begin(), found.value.end()), "own");
  EXPECT_EQ(found.accessGroup, app.applicationIdentifier);
  // Naming the group takes away this one item only. Each removal uncovers the next group in the
  // search order: "own", then "second", then "first".
  ASSERT_EQ(keychain.remove(Query("svc", "acct", app.applicationIdentifier)), KeychainStatus::Success);
  EXPECT_EQ(Found(keychain, Query("svc", "acct")), "second");
  ASSERT_EQ(keychain.remove(Query("svc", "acct", "TEAM1.second")), KeychainStatus::Success);
  EXPECT_EQ(Found(keychain, Query("svc", "acct")), "first");
}

// Each case writes an Info.plist and reads the identity back from that bundle. TEAM1 and
// com.example.game join to TEAM1.com.example.game, while a bundle without a team keeps its bare
// identifier. In the group list the number 42 and the empty text are dropped and the rest keep
// their order. A plain string in place of the array gives no groups, not one.
TEST(KeychainAppIdentity, ComesFromTheInfoPlist) {
  struct Case {
    const char* name;
    Dictionary info;
    std::string applicationIdentifier;
    std::vector<std::string> groups;
  } cases[] = {
      {"team and groups",
       Dictionary{{"CFBundleIdentifier", "com.example.game"},
                  {"TeamIdentifier", "TEAM1"},
                  {"keychain-access-groups", Array{Value("TEAM1.shared"), Value(42), Value(""), Value("TEAM1.other")}}},
       "TEAM1.com.example.game",
       {"TEAM1.shared", "TEAM1.other"}},
      {"no team", Dictionary{{"CFBundleIdentifier", "com.example.solo"}}, "com.example.solo", {}},
      {"groups not an array",
       Dictionary{{"CFBundleIdentifier", "com.example.odd"}, {"keychain-access-groups", "TEAM1.shared"}},
       "com.example.odd",
       {}},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no case reads the property list of the one before.
    TempDir bundleDir;
    ASSERT_TRUE(WritePropertyListFile(bundleDir / "Info.plist", c.info, PropertyListFormat::XML)) << c.name;
    KeychainAppIdentity identity = KeychainAppIdentity::FromBundle(Bundle(bundleDir.path()));
    EXPECT_EQ(identity.applicationIdentifier, c.applicationIdentifier) << c.name;
    EXPECT_EQ(identity.accessGroups, c.groups) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Synchronizable

TEST_F(KeychainTest, QueriesMatchBySynchronizableMark) {
  // The account "both" gets two items that differ only in the mark; the other two accounts have
  // one item each, one synchronized and one local.
  ASSERT_EQ(game.add(Item("svc", "both", "local")), KeychainStatus::Success);
  ASSERT_EQ(game.add(Item("svc", "both", "synced", std::nullopt, true)), KeychainStatus::Success)
      << "the mark is part of the item's name";
  ASSERT_EQ(game.add(Item("svc", "syncedOnly", "s", std::nullopt, true)), KeychainStatus::Success);
  ASSERT_EQ(game.add(Item("svc", "localOnly", "l")), KeychainStatus::Success);

  // The table crosses accounts with marks. For "both", the value tells which of the two items
  // answered; for the other accounts, the opposite mark must find nothing and Any must find the
  // single item.
  struct Case {
    const char* account;
    KeychainSynchronizable mark;
    const char* expected;
  } cases[] = {
      {"both", KeychainSynchronizable::No, "local"},
      {"both", KeychainSynchronizable::Yes, "synced"},
      {"syncedOnly", KeychainSynchronizable::No, "<item not found>"},
      {"syncedOnly", KeychainSynchronizable::Yes, "s"},
      {"syncedOnly", KeychainSynchronizable::Any, "s"},
      {"localOnly", KeychainSynchronizable::No, "l"},
      {"localOnly", KeychainSynchronizable::Yes, "<item not found>"},
      {"localOnly", KeychainSynchronizable::Any, "l"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Found(game, Query("svc", c.account, std::nullopt, c.mark)), c.expected)
        << c.account << " mark " << static_cast<int>(c.mark);
  }

  // The query's mark defaults to No, so the synchronized item is out of reach for an update and a
  // removal too, not just for a lookup.
  EXPECT_EQ(game.update(Query("svc", "syncedOnly"), NewValue("x")), KeychainStatus::ItemNotFound);
  EXPECT_EQ(game.remove(Query("svc", "syncedOnly")), KeychainStatus::ItemNotFound);
  // Any matches both rows, and one call changes them both; the next two lookups read each one by
  // its own mark.
  ASSERT_EQ(game.update(Query("svc", "both", std::nullopt, KeychainSynchronizable::Any), NewValue("new")),
            KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query("svc", "both", std::nullopt, KeychainSynchronizable::No)), "new");
  EXPECT_EQ(Found(game, Query("svc", "both", std::nullopt, KeychainSynchronizable::Yes)), "new");

  // Only the synchronized item goes. The Any lookup that follows can then find nothing but the
  // local one.
  ASSERT_EQ(game.remove(Query("svc", "both", std::nullopt, KeychainSynchronizable::Yes)), KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query("svc", "both", std::nullopt, KeychainSynchronizable::Any)), "new");
  // With just the service set, this sweeps up what is left under either mark: the local "both",
  // "syncedOnly" and "localOnly".
  ASSERT_EQ(game.remove(Query("svc", std::nullopt, std::nullopt, KeychainSynchronizable::Any)),
            KeychainStatus::Success);
  EXPECT_EQ(Found(game, Query("svc", std::nullopt, std::nullopt, KeychainSynchronizable::Any)), "<item not found>");
}

// Clearing the mark of the synchronized item would give it the same class, group, service, account
// and mark as the local one, which the UNIQUE constraint forbids. The update has to fail and leave
// both items as they were.
TEST_F(KeychainTest, ChangingTheMarkOntoAnotherItemIsADuplicate) {
  ASSERT_EQ(game.add(Item("svc", "acct", "local")), KeychainStatus::Success);
  ASSERT_EQ(game.add(Item("svc", "acct", "synced", std::nullopt, true)), KeychainStatus::Success);
  KeychainAttributes changes;
  changes.synchronizable = false;
  EXPECT_EQ(game.update(Query("svc", "acct", std::nullopt, KeychainSynchronizable::Yes), changes),
            KeychainStatus::DuplicateItem);
  EXPECT_EQ(Found(game, Query("svc", "acct", std::nullopt, KeychainSynchronizable::Yes)), "synced") << "unchanged";
  EXPECT_EQ(Found(game, Query("svc", "acct", std::nullopt, KeychainSynchronizable::No)), "local");
}

// ---------------------------------------------------------------------------
// Locked device

class DeviceLockedScope {
 public:
  // The fact is set on the one current device, so it holds for all keychains in this process while
  // the scope lives.
  DeviceLockedScope() { Device::current().setFact("DeviceLocked", true); }
  // Puts an empty value in place of the fact, so that later lookups find the device unlocked. As a
  // destructor it also runs when a failed assertion leaves the test early.
  ~DeviceLockedScope() { Device::current().setFact("DeviceLocked", Value()); }
};

// While the device is locked, only the two "always" kinds may hand out their value; the
// after-first-unlock kinds are held back as well. Existence checks and updates go through for all
// six, since neither hands out a stored value.
TEST_F(KeychainTest, LockedDeviceKeepsProtectedValuesUnread) {
  struct Case {
    const char* accessibility;
    bool readableWhileLocked;
  } cases[] = {
      {kSecAttrAccessibleWhenUnlocked, false},
      {kSecAttrAccessibleAfterFirstUnlock, false},
      {kSecAttrAccessibleWhenUnlockedThisDeviceOnly, false},
      {kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly, false},
      {kSecAttrAccessibleAlways, true},
      {kSecAttrAccessibleAlwaysThisDeviceOnly, true},
  };
  for (const auto& c : cases) {
    // The accessibility text doubles as the account name, so each kind has an item of its own
    // under one service.
    ASSERT_EQ(game.add(Item("svc", c.accessibility, "v", std::nullopt, false, c.accessibility)),
              KeychainStatus::Success);
  }
  {
    DeviceLockedScope locked;
    for (const auto& c : cases) {
      KeychainItem found;
      // A marker that the lookup would overwrite if it filled in any account; it must still be
      // there after a refusal.
      found.account = "untouched";
      const KeychainStatus status = game.copyMatching(Query("svc", c.accessibility), &found);
      if (c.readableWhileLocked) {
        EXPECT_EQ(status, KeychainStatus::Success) << c.accessibility;
        EXPECT_EQ(found.value, Bytes("v")) << c.accessibility;
      } else {
        EXPECT_EQ(status, KeychainStatus::InteractionNotAllowed) << c.accessibility;
        EXPECT_EQ(found.account, "untouched") << c.accessibility << ": nothing handed out";
      }
      EXPECT_EQ(game.copyMatching(Query("svc", c.accessibility), nullptr), KeychainStatus::Success)
          << c.accessibility << ": asking whether it exists reads no value";
      // The new value replaces one that the caller could not read. Accessibility is not among the
      // changes, so the item stays as protected as before.
      EXPECT_EQ(game.update(Query("svc", c.accessibility), NewValue("while locked")), KeychainStatus::Success)
          << c.accessibility;
    }
  }
  // The scope has ended and the device is unlocked, so the protected items can be read and show
  // that the updates made under lock did take effect.
  for (const auto& c : cases) EXPECT_EQ(Found(game, Query("svc", c.accessibility)), "while locked") << c.accessibility;
}

// ---------------------------------------------------------------------------
// The store file

TEST(KeychainStore, FileIsTheOwnersAloneWhateverTheUmask) {
  // A mask of 0 takes no permission away, and 022 leaves reading to group and others unless the
  // file asks for less. 0277 takes away the owner's write bit, so a file created with 0600 would
  // come out as 0400. All three must end at 0600.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    TempDir dir;
    // Neither "device" nor "nested" exists yet, so the first add has to make both folders.
    const std::string path = dir / "device/nested/keychain.db";
    Keychain keychain(path, kGame);
    // A store that does not exist reads as an empty one and not as a failure.
    EXPECT_EQ(Found(keychain, Query("svc", "acct")), "<item not found>");
    EXPECT_FALSE(std::filesystem::exists(path)) << "a lookup makes no store";

    // The mask belongs to the whole process. It is in force for the add alone and is put back
    // before the assertions, since a failing ASSERT would return and leave it changed.
    const mode_t old = ::umask(mask);
    const KeychainStatus status = keychain.add(Item("svc", "acct", "v"));
    ::umask(old);
    ASSERT_EQ(status, KeychainStatus::Success) << "umask " << mask;
    EXPECT_EQ(ModeOf(path), 0600u) << "umask " << mask;
    EXPECT_EQ(Found(keychain, Query("svc", "acct")), "v");
  }
}

// A file of no bytes is an empty database to SQLite, without an items table. Lookups and removals
// must find nothing in it, and the first add must make it usable.
TEST(KeychainStore, EmptyExistingFileIsAnEmptyStoreAndKeepsItsMode) {
  TempDir dir;
  const std::string path = dir / "keychain.db";
  WriteFile(path, "");
  // 0640 differs from the 0600 that a new store gets, so the last check can tell a kept mode from
  // one that was set anew.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Keychain keychain(path, kGame);
  EXPECT_EQ(Found(keychain, Query("svc", "acct")), "<item not found>");
  EXPECT_EQ(keychain.remove(Query("svc", "acct")), KeychainStatus::ItemNotFound);
  ASSERT_EQ(keychain.add(Item("svc", "acct", "v")), KeychainStatus::Success);
  EXPECT_EQ(Found(keychain, Query("svc", "acct")), "v");
  EXPECT_EQ(ModeOf(path), 0640u);
}

// A real store whose items fill many pages, so that cutting it loses some.
std::string MakeStoreBytes(const std::string& folder) {
  const std::string path = folder + "/full.db";
  Keychain keychain(path, kGame);
  // 40 values of 2000 bytes make 80000 bytes of content, so half the file cannot hold them all.
  // The results are not checked here; a store that failed to fill up is caught by the size check
  // in the damage test.
  for (int i = 0; i < 40; ++i) keychain.add(Item("svc", "acct" + std::to_string(i), std::string(2000, 'a' + i % 26)));
  // An unreadable file gives an empty text, which that size check also catches.
  return ReadFile(path).value_or("");
}

// A database of another program that happens to have a table "items".
std::string MakeForeignDatabase(const std::string& folder) {
  const std::string path = folder + "/foreign.db";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The table has the name that kTableExists looks for but a single column of its own, so finding
  // the table is no proof of the schema. The keychain's statements name columns it lacks, which
  // SQLite reports as a plain error.
  sqlite3_exec(db, "CREATE TABLE items (name TEXT); INSERT INTO items VALUES ('x')", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ReadFile(path).value_or("");
}

// For each kind of damage, lookups, adds, updates and removals must answer a store failure, not an
// absent item, and must leave bytes, mode and folder as they found them. A caller can then tell a
// broken store from an empty one, and nothing is overwritten that might still be recovered.
TEST(KeychainStore, DamagedFileFailsEveryCallAndStaysAsItWas) {
  TempDir scratch;
  const std::string full = MakeStoreBytes(scratch.path());
  ASSERT_GT(full.size(), 40000u);
  std::string garbage(8192, '\0');
  // A fixed scramble of the index instead of random numbers, so each run tests the same bytes:
  // index 0 gives 0 and index 1 gives 187.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The length of 16 includes the zero byte that ends SQLite's magic text. With 4080 bytes of
  // garbage the file is 4096 bytes long: it opens like a database, but nothing after the first 16
  // bytes makes sense.
  std::string badHeader = std::string("SQLite format 3\0", 16) + garbage.substr(0, 4080);

  // The half store keeps its header and first pages but has lost pages that belong to it. The cut
  // at 100 bytes leaves just the database header.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage bytes", garbage},
      {"text", "this is not a keychain\n"},
      {"database header over garbage", badHeader},
      {"truncated store", full.substr(0, full.size() / 2)},
      {"store cut inside its first page", full.substr(0, 100)},
      {"another program's database", MakeForeignDatabase(scratch.path())},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "keychain.db";
    WriteFile(path, c.bytes);
    // Taken from the file as written, since it depends on the umask of the run.
    const mode_t mode = ModeOf(path);
    Keychain keychain(path, kGame);
    KeychainItem found;
    EXPECT_PRED1(IsStoreFailure, keychain.copyMatching(Query("svc", "acct1"), &found)) << c.name;
    // With service and account unset and no result asked for, even the loosest existence check has
    // to report the damage.
    EXPECT_PRED1(IsStoreFailure, keychain.copyMatching(Query(std::nullopt, std::nullopt), nullptr)) << c.name;
    EXPECT_PRED1(IsStoreFailure, keychain.add(Item("svc", "new", "v"))) << c.name;
    EXPECT_PRED1(IsStoreFailure, keychain.update(Query("svc", "acct1"), NewValue("x"))) << c.name;
    EXPECT_PRED1(IsStoreFailure, keychain.remove(Query(std::nullopt, std::nullopt))) << c.name;
    // Compared after all five calls, so an add, update or removal that failed halfway would show
    // here.
    EXPECT_EQ(ReadFile(path), c.bytes) << c.name << ": the file is left as it was";
    EXPECT_EQ(ModeOf(path), mode) << c.name;
    std::vector<std::string> files;
    // SQLite would roll a leftover journal back into the database when it is next opened, and so
    // change a file that was to stay as it is.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      // The writers' lock file holds nothing.
      if (entry.path().filename() != "keychain.db.lock") files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"keychain.db"}) << c.name << ": no journal left to replay into it";
  }
}

// Two places that cannot hold a store: a path that runs through a regular file, so its folder
// cannot be made, and a path that is itself a folder. Each call must answer NotAvailable.
TEST(KeychainStore, UnusablePlaceFailsWithoutCrashing) {
  TempDir dir;
  WriteFile(dir / "file", "a file, not a folder");
  std::filesystem::create_directories(dir / "folder");
  for (const std::string& path : {dir / "file/keychain.db", dir / "folder"}) {
    Keychain keychain(path, kGame);
    EXPECT_EQ(keychain.add(Item("svc", "acct", "v")), KeychainStatus::NotAvailable) << path;
    // An absent store would answer ItemNotFound; a place that cannot be used must not pass for an
    // empty keychain.
    EXPECT_EQ(keychain.copyMatching(Query("svc", "acct"), nullptr), KeychainStatus::NotAvailable) << path;
    EXPECT_EQ(keychain.remove(Query("svc", "acct")), KeychainStatus::NotAvailable) << path;
  }
  // The attempt to make the parent folder must not have replaced the file that stands in its way.
  EXPECT_EQ(ReadFile(dir / "file"), "a file, not a folder");
}

// ---------------------------------------------------------------------------
// The device's keychain

void WriteInfoPlist(const std::string& folder, const Dictionary& info) {
  std::filesystem::create_directories(folder);
  // A failed assertion returns from this helper only; the calling test goes on.
  ASSERT_TRUE(WritePropertyListFile(folder + "/Info.plist", info, PropertyListFormat::XML));
}

// The device folder and the main bundle are read once per process, and this
// process has read them already: the standard keychain is looked at in a
// fresh run of this program.
TEST(KeychainStandard, LivesInTheDeviceFolderAsTheMainBundleSeesIt) {
  // Prepares a bundle and a device path, lets a child process write through Keychain::standard(),
  // then opens the resulting file here under explicit identities to see where the items went and
  // who can read them.
  TempDir dir;
  WriteInfoPlist(dir / "bundle", Dictionary{{"CFBundleIdentifier", "com.example.game"},
                                            {"TeamIdentifier", "TEAM1"},
                                            {"keychain-access-groups", Array{Value(kShared)}}});
  const std::string device = dir / "device";  // missing: the first write makes it
  // Starts this same program again, limited to the child test. The environment points the child to
  // the folders made here and tells it which store path to expect.
  const auto run = test_support::RunProcess(
      std::filesystem::read_symlink("/proc/self/exe").string(),
      {"--gtest_filter=KeychainStandardChild.*", "--gtest_brief=1"},
      {"PLATFORM_DEVICE_HOME=" + device, "PLATFORM_BUNDLE=" + (dir / "bundle"), "PLATFORM_APP_CONTAINER=" + (dir / "app"),
       "KEYCHAIN_TEST_EXPECTED_PATH=" + device + "/keychain.db"},
      "");
  // A failed expectation in the child gives a non-zero exit code, and its output is shown here. A
  // skipped child would exit with 0, but then the item lookups below would fail.
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const std::string path = device + "/keychain.db";
  EXPECT_EQ(ModeOf(path), 0600u);
  Keychain game(path, kGame);
  EXPECT_EQ(Found(game, Query("svc", "own")), "o");
  Keychain editor(path, kEditor);
  // The child added "own" without a group, so it lies in the game's own group. "shared" was
  // written with kShared and is open to the editor as well.
  EXPECT_EQ(Found(editor, Query("svc", "own")), "<item not found>");
  EXPECT_EQ(Found(editor, Query("svc", "shared")), "shared value");
}

// Runs only inside the process that KeychainStandard starts; ctest leaves it
// out.
TEST(KeychainStandardChild, UsesTheDeviceFolderAndTheMainBundle) {
  // Without this variable the test was started in an ordinary run, where the standard keychain
  // would be that of the real device folder; skipping keeps the test from writing there.
  const char* expectedPath = std::getenv("KEYCHAIN_TEST_EXPECTED_PATH");
  if (!expectedPath) GTEST_SKIP() << "run by KeychainStandard";
  Keychain& keychain = Keychain::standard();
  // Compares addresses: two calls must give the same object, not two equal ones.
  EXPECT_EQ(&keychain, &Keychain::standard()) << "one keychain per process";
  EXPECT_EQ(keychain.path(), expectedPath);
  EXPECT_EQ(keychain.app().applicationIdentifier, "TEAM1.com.example.game");
  EXPECT_EQ(keychain.app().accessGroups, std::vector<std::string>{kShared});
  EXPECT_EQ(keychain.add(Item("svc", "own", "o")), KeychainStatus::Success);
  // The access group makes the wrapper store into the shared group, where the parent later finds
  // the item as the editor.
  KeychainWrapper wrapper("svc", kShared);  // the standard keychain by default
  EXPECT_EQ(wrapper.setString("shared value", "shared"), KeychainStatus::Success);
  EXPECT_EQ(wrapper.stringForKey("shared"), "shared value");
}

// ---------------------------------------------------------------------------
// Several processes

TEST(KeychainProcesses, ConcurrentWritersKeepEveryItem) {
  // Eight processes write 25 items each, 200 in all, to one store that does not exist at the
  // start. Each child adds, updates and reads its items back; the parent then looks for all 200. A
  // lost write, a busy store or a clash over creating the file would show as a failed child or a
  // wrong value.
  TempDir dir;
  const std::string path = dir / "device/keychain.db";  // made by whichever child comes first
  constexpr int kChildren = 8;
  constexpr int kItems = 25;
  std::vector<test_support::Process> children;
  for (int c = 0; c < kChildren; ++c) {
    // The child's index is captured by value because the loop goes on changing it; everything else
    // can be taken by reference, as the forked child has its own copy of the memory.
    children.push_back(test_support::Process::Fork(
        [&, c] {
          char byte;
          (void)::read(STDIN_FILENO, &byte, 1);  // returns when the parent closes its input: all start together
          // Odd children write as the game and even ones as the editor, so the shared group is
          // used by both apps at once.
          Keychain keychain(path, c % 2 ? kGame : kEditor);
          // An expectation that failed in the forked child would not count in the parent, so the
          // outcome is gathered here and handed over as the exit code. After the first failure the
          // remaining calls are skipped.
          bool ok = true;
          for (int i = 0; i < kItems; ++i) {
            const std::string account = "child" + std::to_string(c) + "-" + std::to_string(i);
            ok = ok && keychain.add(Item("svc", account, "first", kShared)) == KeychainStatus::Success;
            // The final value is the account name, which differs for each item, so the parent can
            // tell a lost update ("first") and a mixed-up item from the right one.
            ok = ok && keychain.update(Query("svc", account, kShared), NewValue(account)) == KeychainStatus::Success;
            KeychainItem found;
            ok = ok && keychain.copyMatching(Query("svc", account), &found) == KeychainStatus::Success;
          }
          return ok ? 0 : 1;
        },
        test_support::Process::Options().keepInputOpen()));
  }
  // All inputs are closed before the first wait. Closing and waiting in one loop would let the
  // children run one after another, and nothing would compete.
  for (auto& child : children) child.closeInput();
  for (auto& child : children) {
    ASSERT_TRUE(child.wait());
    EXPECT_EQ(child.exitCode(), 0) << "child " << child.pid() << ": " << child.err();
  }
  Keychain keychain(path, kGame);
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kItems; ++i) {
      const std::string account = "child" + std::to_string(c) + "-" + std::to_string(i);
      EXPECT_EQ(Found(keychain, Query("svc", account)), account);
    }
  }
  EXPECT_EQ(ModeOf(path), 0600u);
}

// One write by another app of the maker, in a process of its own: what
// KEYCHAIN_TEST_WRITE ("add:V", "update:V", "remove:", "replace:V", or
// "wal:V", which turns the file to WAL mode first) names, on the shared item
// of the store at KEYCHAIN_TEST_STORE.
void WriteInAnotherProcess(const std::string& path, const std::string& write) {
  // A new run of this program shares no memory or SQLite connection with the caller, so the caller
  // can learn of the write only from the store itself.
  const auto run = test_support::RunProcess(std::filesystem::read_symlink("/proc/self/exe").string(),
                                            {"--gtest_filter=KeychainWriterChild.*", "--gtest_brief=1"},
                                            {"KEYCHAIN_TEST_STORE=" + path, "KEYCHAIN_TEST_WRITE=" + write}, "");
  // Returns from this helper only; the lookup in the calling test then fails as well and names the
  // step.
  ASSERT_EQ(run.exitCode, 0) << write << "\n" << run.out << run.err;
}

// A lookup may answer from what it read before only while the store is
// unchanged: every write of another process, also two quick ones of the same
// size and a store made anew in place of the old file, is seen by the next
// lookup.
TEST(KeychainProcesses, NextLookupSeesAnotherProcesssWrite) {
  TempDir dir;
  const std::string path = dir / "keychain.db";
  // This one keychain object answers the lookups of the whole test. Making a new one for each step
  // would hide an outdated answer.
  Keychain game(path, kGame);
  ASSERT_EQ(game.add(Item("svc", "own", "mine")), KeychainStatus::Success);
  const KeychainQuery shared = Query("svc", "idfv", kShared);
  struct Step {
    const char* write;
    const char* seen;
  };
  // The steps build on each other: each child works on the store that the one before it left. The
  // values are all two bytes long, so an update does not show in the length of the value.
  const Step steps[] = {
      {"add:v1", "v1"},
      {"update:v2", "v2"},
      {"update:v3", "v3"},
      {"remove:", "<item not found>"},
      {"add:v4", "v4"},
      {"replace:v5", "v5"},
      {"update:v6", "v6"},
      // In WAL mode a commit need not change the file's header.
      {"wal:v7", "v7"},
      {"update:v8", "v8"},
      {"update:v9", "v9"},
  };
  // These two lookups come before the first write on purpose: they give the keychain a found item
  // and an absent one that it could wrongly go on answering.
  EXPECT_EQ(Found(game, Query("svc", "own")), "mine");
  EXPECT_EQ(Found(game, shared), "<item not found>");
  for (const Step& step : steps) {
    WriteInAnotherProcess(path, step.write);
    EXPECT_EQ(Found(game, shared), step.seen) << "after " << step.write;
    // The second lookup comes with no write in between, so an answer kept from the first one must
    // be right too.
    EXPECT_EQ(Found(game, shared), step.seen) << "asked again after " << step.write;
  }
  // The app's own item, read before, went with the old file.
  EXPECT_EQ(Found(game, Query("svc", "own")), "<item not found>");
}

// Runs only inside the process that NextLookupSeesAnotherProcesssWrite
// starts; ctest leaves it out.
TEST(KeychainWriterChild, WritesTheSharedItem) {
  const char* store = std::getenv("KEYCHAIN_TEST_STORE");
  const char* write = std::getenv("KEYCHAIN_TEST_WRITE");
  if (!store || !write) GTEST_SKIP() << "run by KeychainProcesses";
  const std::string text = write;
  // Splits at the first colon: "update:v2" gives the operation "update" and the value "v2", while
  // "remove:" gives an empty value that is not used.
  const std::string op = text.substr(0, text.find(':'));
  const std::string value = text.substr(text.find(':') + 1);
  if (op == "replace") {
    // The file goes before the keychain below is made, so the add that follows creates a new store
    // with none of the old items, the game's own among them.
    ASSERT_TRUE(std::filesystem::remove(store));
  }
  if (op == "wal") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store, &db), SQLITE_OK);
    // WAL mode is recorded in the database file, so it outlasts this connection. The update below
    // and those of the later steps run in it too.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  Keychain editor(store, kEditor);
  // The same service, account and group that the parent looks up; a difference here would leave
  // its lookups without an item.
  const KeychainQuery shared = Query("svc", "idfv", kShared);
  if (op == "add" || op == "replace") {
    EXPECT_EQ(editor.add(Item("svc", "idfv", value, kShared)), KeychainStatus::Success);
  } else if (op == "update" || op == "wal") {
    EXPECT_EQ(editor.update(shared, NewValue(value)), KeychainStatus::Success);
  } else {
    EXPECT_EQ(editor.remove(shared), KeychainStatus::Success);
  }
}

}  // namespace
}  // namespace platform
