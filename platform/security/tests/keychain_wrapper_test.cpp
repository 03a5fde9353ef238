#include <platform/security/keychain_wrapper.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/device.h>
#include <platform/security/keychain.h>
#include <test_support/support.h>

namespace platform {
namespace {

using test_support::LogCapture;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

const KeychainAppIdentity kGame{"TEAM1.com.example.game", {"TEAM1.com.example.shared"}};
const std::string kService = "com.example.game.auth";

Data Bytes(const std::string& text) { return Data(text.begin(), text.end()); }

KeychainQuery AnyQuery(const std::string& account, KeychainSynchronizable mark = KeychainSynchronizable::Any) {
  KeychainQuery query;
  query.service = kService;
  query.account = account;
  query.synchronizable = mark;
  return query;
}

class KeychainWrapperTest : public ::testing::Test {
 protected:
  KeychainStatus addRaw(const std::string& account, const Data& value, bool synchronizable = false,
                        const std::string& accessibility = kSecAttrAccessibleWhenUnlocked) {
    KeychainItem item;
    item.service = kService;
    item.account = account;
    item.value = value;
    item.synchronizable = synchronizable;
    item.accessibility = accessibility;
    return keychain.add(item);
  }

  TempDir dir;
  std::string path = dir / "keychain.db";
  Keychain keychain{path, kGame};
  KeychainWrapper wrapper{kService, std::nullopt, &keychain};
};

TEST_F(KeychainWrapperTest, TextRoundTrip) {
  const std::string texts[] = {
      "token", "", "ünïcödé ✓", "🎮 four-byte \xf0\x9f\x8e\xae", std::string("with\0zero", 9), std::string(10000, 'x'),
  };
  for (const auto& text : texts) {
    ASSERT_EQ(wrapper.setString(text, "acct"), KeychainStatus::Success) << text.substr(0, 20);
    EXPECT_EQ(wrapper.stringForKey("acct"), text) << text.substr(0, 20);
  }
  EXPECT_EQ(wrapper.stringForKey("absent"), std::nullopt);

  KeychainWrapper otherService("com.example.other", std::nullopt, &keychain);
  EXPECT_EQ(otherService.stringForKey("acct"), std::nullopt) << "the service is part of the item's name";
}

TEST_F(KeychainWrapperTest, ValueThatIsNotUtf8AnswersNothing) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"invalid byte", "abc\xff"},
      {"lone continuation byte", "\x80"},
      {"overlong slash", "\xc0\xaf"},
      {"overlong three-byte", "\xe0\x80\xaf"},
      {"surrogate", "\xed\xa0\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80"},
      {"cut-off sequence", "abc\xe2\x82"},
      {"lead byte before ASCII", "\xe2(\xa1"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(addRaw(c.name, Bytes(c.bytes)), KeychainStatus::Success) << c.name;
    EXPECT_EQ(wrapper.stringForKey(c.name), std::nullopt) << c.name;
    EXPECT_EQ(wrapper.setString(c.bytes, std::string(c.name) + " written"), KeychainStatus::Param)
        << c.name << ": text that could not be read back is not stored";
  }
  ASSERT_EQ(addRaw("edges", Bytes("\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf")), KeychainStatus::Success);
  EXPECT_EQ(wrapper.stringForKey("edges"), "\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf")
      << "U+D7FF, U+E000 and U+10FFFF are text";
}

TEST_F(KeychainWrapperTest, WriteGivesTheItemTheWrappersAttributes) {
  struct Case {
    const char* name;
    bool existingSynchronizable;
    const char* existingAccessibility;
  } cases[] = {
      {"new item", false, nullptr},
      {"local item", false, kSecAttrAccessibleWhenUnlocked},
      {"synchronizable item", true, kSecAttrAccessibleAfterFirstUnlock},
  };
  for (const auto& c : cases) {
    const std::string account = c.name;
    if (c.existingAccessibility) {
      ASSERT_EQ(addRaw(account, Bytes("old"), c.existingSynchronizable, c.existingAccessibility),
                KeychainStatus::Success);
    }
    ASSERT_EQ(wrapper.setString("new", account), KeychainStatus::Success) << c.name;

    KeychainItem found;
    ASSERT_EQ(keychain.copyMatching(AnyQuery(account), &found), KeychainStatus::Success) << c.name;
    EXPECT_EQ(found.value, Bytes("new")) << c.name;
    EXPECT_EQ(found.accessibility, kSecAttrAccessibleAlwaysThisDeviceOnly) << c.name;
    EXPECT_FALSE(found.synchronizable) << c.name;
    EXPECT_EQ(keychain.copyMatching(AnyQuery(account, KeychainSynchronizable::Yes), nullptr),
              KeychainStatus::ItemNotFound)
        << c.name << ": replaced, not joined by a second item";
  }

  KeychainWrapper synced(kService, std::nullopt, &keychain);
  synced.setSynchronizable(true);
  synced.setAccessibility(kSecAttrAccessibleAfterFirstUnlock);
  ASSERT_EQ(synced.setString("synced", "local item"), KeychainStatus::Success);
  KeychainItem found;
  ASSERT_EQ(keychain.copyMatching(AnyQuery("local item", KeychainSynchronizable::Yes), &found),
            KeychainStatus::Success);
  EXPECT_EQ(found.accessibility, kSecAttrAccessibleAfterFirstUnlock);
  EXPECT_EQ(keychain.copyMatching(AnyQuery("local item", KeychainSynchronizable::No), nullptr),
            KeychainStatus::ItemNotFound);
}

TEST_F(KeychainWrapperTest, WriteWhileLockedReplacesAProtectedItem) {
  ASSERT_EQ(addRaw("acct", Bytes("old"), false, kSecAttrAccessibleWhenUnlocked), KeychainStatus::Success);
  Device::current().setFact("DeviceLocked", true);
  const KeychainStatus status = wrapper.setString("new", "acct");
  const std::optional<std::string> whileLocked = wrapper.stringForKey("acct");
  Device::current().setFact("DeviceLocked", Value());
  EXPECT_EQ(status, KeychainStatus::Success);
  EXPECT_EQ(whileLocked, "new") << "the item is now readable at any time";
  EXPECT_EQ(keychain.copyMatching(AnyQuery("acct", KeychainSynchronizable::Any), nullptr), KeychainStatus::Success);
}

TEST_F(KeychainWrapperTest, WritingNothingDeletes) {
  ASSERT_EQ(wrapper.setString("v", "acct"), KeychainStatus::Success);
  ASSERT_EQ(addRaw("synced", Bytes("s"), true), KeychainStatus::Success);
  EXPECT_EQ(wrapper.setString(std::nullopt, "acct"), KeychainStatus::Success);
  EXPECT_EQ(wrapper.stringForKey("acct"), std::nullopt);
  EXPECT_EQ(wrapper.removeItemForKey("synced"), KeychainStatus::Success) << "whatever its mark";
  EXPECT_EQ(keychain.copyMatching(AnyQuery("synced"), nullptr), KeychainStatus::ItemNotFound);

  LogCapture log;
  EXPECT_EQ(wrapper.removeItemForKey("acct"), KeychainStatus::Success) << "an absent item counts as deleted";
  EXPECT_EQ(wrapper.setString(std::nullopt, "never there"), KeychainStatus::Success);
  EXPECT_EQ(wrapper.stringForKey("never there"), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{}) << "an absent item is not a failure";
}

TEST_F(KeychainWrapperTest, AccessGroupIsRespected) {
  KeychainWrapper shared(kService, "TEAM1.com.example.shared", &keychain);
  ASSERT_EQ(shared.setString("shared", "acct"), KeychainStatus::Success);
  KeychainItem found;
  ASSERT_EQ(keychain.copyMatching(AnyQuery("acct"), &found), KeychainStatus::Success);
  EXPECT_EQ(found.accessGroup, "TEAM1.com.example.shared");
  EXPECT_EQ(wrapper.stringForKey("acct"), "shared") << "a wrapper without a group searches every group";

  KeychainWrapper own(kService, kGame.applicationIdentifier, &keychain);
  EXPECT_EQ(own.stringForKey("acct"), std::nullopt);
}

TEST_F(KeychainWrapperTest, FailuresAreLoggedWithoutTheValue) {
  const std::string secret = "s3cr3t-v4lue";
  struct Case {
    const char* name;
    std::optional<std::string> fileBytes;  // replaces the store when set
    std::optional<std::string> group;
    KeychainStatus expected;
  } cases[] = {
      {"damaged store", std::string(4096, '\x5a'), std::nullopt, KeychainStatus::Decode},
      {"group the app does not reach", std::nullopt, "TEAM9.elsewhere", KeychainStatus::MissingEntitlement},
  };
  for (const auto& c : cases) {
    TempDir caseDir;
    const std::string casePath = caseDir / "keychain.db";
    if (c.fileBytes) WriteFile(casePath, *c.fileBytes);
    Keychain caseKeychain(casePath, kGame);
    KeychainWrapper caseWrapper(kService, c.group, &caseKeychain);

    LogCapture log;
    EXPECT_EQ(caseWrapper.setString(secret, "login"), c.expected) << c.name;
    if (c.fileBytes) {
      EXPECT_EQ(caseWrapper.stringForKey("login"), std::nullopt) << c.name;
      EXPECT_EQ(caseWrapper.removeItemForKey("login"), c.expected) << c.name;
      EXPECT_EQ(ReadFile(casePath), c.fileBytes) << c.name << ": the store is left as it was";
    } else {
      EXPECT_EQ(caseWrapper.removeItemForKey("login"), c.expected) << c.name;
    }

    const std::vector<std::string> lines = log.lines();
    const std::string expectedLine = "Keychain: could not write the item (service=" + kService +
                                     ", account=login): " + KeychainStatusDescription(c.expected);
    EXPECT_NE(std::find(lines.begin(), lines.end(), expectedLine), lines.end()) << c.name;
    bool deleteLogged = false;
    for (const auto& line : lines) {
      EXPECT_EQ(line.find(secret), std::string::npos) << c.name << ": " << line;
      deleteLogged = deleteLogged || line.rfind("Keychain: could not delete the item (service=" + kService, 0) == 0;
    }
    EXPECT_TRUE(deleteLogged) << c.name;
  }
}

}  // namespace
}  // namespace platform
