#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <gtest/gtest.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/plist.h>

#include <filesystem>
#include <regex>

#include "test_support.h"

using platform::Value;
using test_support::MemoryStore;

namespace {

bool IsRandomSenderId(const std::string& text) {
  // The absolute value of a version-4 UUID's low half: 2^62 + 1 .. 2^63 - 1,
  // which is 19 digits (or "-9223372036854775808" for the one half that has
  // no positive counterpart).
  if (text == "-9223372036854775808") return true;
  if (!std::regex_match(text, std::regex("[1-9][0-9]{18}"))) return false;
  const unsigned long long value = std::stoull(text);
  return value >= (1ull << 62) + 1 && value <= (1ull << 63) - 1;
}

// The legacy file lives in the process's own app container, so each test
// that writes one removes it again.
class LegacyFile {
 public:
  LegacyFile() {
    test_support::ProcessAppContainer();
    auto folders = platform::SearchPathForDirectoriesInDomains(platform::SearchPathDirectory::ApplicationSupport,
                                                               platform::SearchPathDomain::User, true);
    folder_ = folders.at(0);
    path_ = platform::AppendPathComponent(folder_, "PersistentValues");
    std::filesystem::create_directories(folder_);
  }
  ~LegacyFile() { std::filesystem::remove(path_); }
  void write(const Value& root, platform::PropertyListFormat format) {
    ASSERT_TRUE(platform::WritePropertyListFile(path_, root, format));
  }
  void writeBytes(const std::string& bytes) { test_support::WriteFile(path_, bytes); }
  void remove() { std::filesystem::remove(path_); }

 private:
  std::string folder_;
  std::string path_;
};

std::shared_ptr<TovelAPIAppStateStore> StoreWithKey(const std::shared_ptr<MemoryStore>& values,
                                                    const std::optional<std::string>& key) {
  auto store = std::make_shared<TovelAPIAppStateStore>(values);
  store->setAPIKey(key);
  return store;
}

}  // namespace

TEST(TovelAPIAppStateStoreTest, StartsEmpty) {
  TovelAPIAppStateStore store(std::make_shared<MemoryStore>());
  EXPECT_FALSE(store.APIKey());
  EXPECT_EQ(store.runMode(), 0);
  EXPECT_FALSE(store.sessionId());
  EXPECT_EQ(store.userId(), 0);
  EXPECT_FALSE(store.legacyHelper());
  EXPECT_FALSE(store.senderId());
}

TEST(TovelAPIAppStateStoreTest, SenderIdIsDerivedOncePerKeyAndStored) {
  auto values = std::make_shared<MemoryStore>();
  auto store = StoreWithKey(values, "key-a");
  auto first = store->senderId();
  ASSERT_TRUE(first);
  EXPECT_TRUE(IsRandomSenderId(*first)) << *first;
  EXPECT_EQ(values->objectForKey("TovelSenderId.key-a"), Value(*first));
  EXPECT_EQ(store->senderId(), first);

  store->setSenderId("handed-in");
  EXPECT_EQ(store->senderId(), first) << "the host's sender id takes no part";

  store->setAPIKey("key-b");
  auto second = store->senderId();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(values->objectForKey("TovelSenderId.key-b"), Value(*second));
  store->setAPIKey("key-a");
  EXPECT_EQ(store->senderId(), first);
}

TEST(TovelAPIAppStateStoreTest, EmptyKeysHaveNoSenderId) {
  auto values = std::make_shared<MemoryStore>();
  for (const std::optional<std::string>& key :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("(null)"),
        std::optional<std::string>("<null>")}) {
    auto store = StoreWithKey(values, key);
    EXPECT_FALSE(store->senderId());
    EXPECT_FALSE(store->legacySenderId());
    store->resetSenderId();
  }
  EXPECT_EQ(values->writes, 0) << "nothing is read or written for an empty key";
}

TEST(TovelAPIAppStateStoreTest, StoredEmptyMarkersCountAsNoSenderId) {
  for (const char* stored : {"", "(null)", "<null>"}) {
    auto values = std::make_shared<MemoryStore>();
    values->values["TovelSenderId.k"] = Value(stored);
    auto store = StoreWithKey(values, "k");
    auto id = store->senderId();
    ASSERT_TRUE(id);
    EXPECT_TRUE(IsRandomSenderId(*id)) << "replacing " << stored;
    EXPECT_EQ(values->objectForKey("TovelSenderId.k"), Value(*id));
  }
}

TEST(TovelAPIAppStateStoreTest, ResetSenderIdDrawsANewRandomOne) {
  LegacyFile legacy;
  legacy.write(platform::Dictionary{{"com.legacysdk.lib.SENDER_ID.k", "legacy-7"}}, platform::PropertyListFormat::XML);
  auto values = std::make_shared<MemoryStore>();
  auto store = StoreWithKey(values, "k");
  ASSERT_EQ(store->senderId(), "legacy-7");
  store->resetSenderId();
  auto fresh = store->senderId();
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, "legacy-7");
  EXPECT_TRUE(IsRandomSenderId(*fresh));
}

TEST(TovelAPIAppStateStoreTest, WithoutAStoreNothingIsKept) {
  TovelAPIAppStateStore store;
  store.setAPIKey("k");
  auto a = store.senderId();
  auto b = store.senderId();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(store.isNewInstallation());
  EXPECT_TRUE(store.isNewInstallation());
  store.setUserId(9);
  EXPECT_EQ(store.userId(), 9);
}

TEST(TovelAPIAppStateStoreTest, FirstRunIsAnsweredYesOnce) {
  auto values = std::make_shared<MemoryStore>();
  auto store = StoreWithKey(values, "k");
  EXPECT_TRUE(store->isNewInstallation());
  EXPECT_EQ(values->objectForKey("TovelIsNewInstallation"), Value(false));
  EXPECT_FALSE(store->isNewInstallation());
  auto later = StoreWithKey(values, "other-key");
  EXPECT_FALSE(later->isNewInstallation()) << "the mark is per installation, not per key";
}

TEST(TovelAPIAppStateStoreTest, UserIdIsMirroredAndRemovedAtZero) {
  auto values = std::make_shared<MemoryStore>();
  TovelAPIAppStateStore store(values);
  store.setUserId(42);
  EXPECT_EQ(values->objectForKey("TovelAPIUserId"), Value(42));
  TovelAPIAppStateStore nextLaunch(values);
  EXPECT_EQ(nextLaunch.userId(), 42);
  nextLaunch.setUserId(-5);
  EXPECT_EQ(values->objectForKey("TovelAPIUserId").int64Value(), -5);
  nextLaunch.setUserId(0);
  EXPECT_TRUE(values->objectForKey("TovelAPIUserId").isNothing());
  EXPECT_EQ(nextLaunch.userId(), 0);
}

TEST(TovelAPILegacyHelperTest, ReadsBinaryAndXMLFiles) {
  for (auto format : {platform::PropertyListFormat::Binary, platform::PropertyListFormat::XML}) {
    LegacyFile legacy;
    legacy.write(platform::Dictionary{{"unrelated", "x"},
                                      {"prefix.com.legacysdk.lib.SENDER_ID.anything", "legacy-1"},
                                      {"com.legacysdk.lib.SENDER_ID.second", "legacy-2"},
                                      {"KT_FIRST_SDK_RUN_KEY", true}},
                 format);
    TovelAPILegacyHelper helper("k");
    ASSERT_TRUE(helper.persistanceValuesFromLegacySDK());
    EXPECT_TRUE(helper.isNewInstallationFromLegacySDK());
    EXPECT_EQ(helper.senderIdFromLegacySDK(), "legacy-1") << "the first matching key in the file's order";
  }
}

TEST(TovelAPILegacyHelperTest, MissingDamagedAndOddFilesGiveNoValues) {
  {
    LegacyFile legacy;
    TovelAPILegacyHelper helper("k");
    EXPECT_FALSE(helper.persistanceValuesFromLegacySDK());
    EXPECT_FALSE(helper.isNewInstallationFromLegacySDK());
    EXPECT_FALSE(helper.senderIdFromLegacySDK());
  }
  {
    LegacyFile legacy;
    legacy.writeBytes("bplist00\x01\x02 this is not a property list");
    TovelAPILegacyHelper helper("k");
    EXPECT_FALSE(helper.persistanceValuesFromLegacySDK());
  }
  {
    LegacyFile legacy;
    legacy.write(platform::Array{"com.legacysdk.lib.SENDER_ID.k"}, platform::PropertyListFormat::Binary);
    TovelAPILegacyHelper helper("k");
    EXPECT_FALSE(helper.persistanceValuesFromLegacySDK()) << "a root that is not a dictionary";
  }
}

TEST(TovelAPILegacyHelperTest, SenderIdNeedsAKeyAndIsKeptOnceFound) {
  LegacyFile legacy;
  legacy.write(platform::Dictionary{{"com.legacysdk.lib.SENDER_ID.", 123456}}, platform::PropertyListFormat::XML);
  TovelAPILegacyHelper noKey(std::nullopt);
  EXPECT_FALSE(noKey.senderIdFromLegacySDK());
  TovelAPILegacyHelper helper("k");
  EXPECT_EQ(helper.senderIdFromLegacySDK(), "123456") << "a number is taken over as its decimal text";
  legacy.remove();
  EXPECT_EQ(helper.senderIdFromLegacySDK(), "123456");
}

TEST(TovelAPILegacyHelperTest, FirstRunFlagReadings) {
  struct Case {
    Value flag;
    bool seen;
  };
  const Case cases[] = {
      {true, true},         {false, false},     {1, true},          {0, false},     {2.5, true},
      {"YES", true},        {"yes", true},      {"true", true},     {"T", true},    {"  +007", true},
      {"-1", true},         {"000", false},     {"no", false},      {"", false},    {"x", false},
      {"  0009", true},     {platform::Data{1}, false},
  };
  for (const auto& c : cases) {
    LegacyFile legacy;
    legacy.write(platform::Dictionary{{"KT_FIRST_SDK_RUN_KEY", c.flag}}, platform::PropertyListFormat::XML);
    EXPECT_EQ(TovelAPILegacyHelper("k").isNewInstallationFromLegacySDK(), c.seen) << c.flag.description();
  }
}

TEST(TovelAPIAppStateStoreTest, LegacyValuesFeedSenderIdAndFirstRun) {
  LegacyFile legacy;
  legacy.write(platform::Dictionary{{"com.legacysdk.lib.SENDER_ID.k", "legacy-9"}, {"KT_FIRST_SDK_RUN_KEY", true}},
               platform::PropertyListFormat::Binary);
  auto values = std::make_shared<MemoryStore>();
  auto store = StoreWithKey(values, "k");
  EXPECT_FALSE(store->isNewInstallation()) << "the earlier SDK had already run";
  EXPECT_EQ(values->objectForKey("TovelIsNewInstallation"), Value(false));
  EXPECT_EQ(store->senderId(), "legacy-9");
  EXPECT_EQ(values->objectForKey("TovelSenderId.k"), Value("legacy-9"));
  legacy.remove();
  store->setAPIKey("k");  // a new legacy reader, which now finds no file
  EXPECT_EQ(store->senderId(), "legacy-9") << "read back from the sender-id key";
}
