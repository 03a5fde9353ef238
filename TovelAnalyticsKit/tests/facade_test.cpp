#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.h"

TEST(TovelAPITest, OneObjectMadeAtLoadWithItsCollaborators) {
  auto api = TovelAPI::sharedInstance();
  ASSERT_TRUE(api);
  std::vector<std::shared_ptr<TovelAPI>> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = TovelAPI::sharedInstance(); });
  for (auto& t : threads) t.join();
  for (const auto& other : seen) EXPECT_EQ(other, api);

  EXPECT_TRUE(api->networkEnabled());
  EXPECT_FALSE(api->sessionStoppedBecauseOfMaxDuration());
  EXPECT_FALSE(api->heartbeatTimer());
  EXPECT_EQ(api->heartbeatCount(), 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<TovelAPIDDLogger>(api->currentLogger()));
  ASSERT_TRUE(api->userDefaults() && api->appStateStore());
  EXPECT_EQ(api->appStateStore()->store(), api->userDefaults()) << "the state store works over the facade's store";
}

TEST(TovelAPITest, ConfigurationReachesTheStateStore) {
  TovelAPI::setAPIKey("facade-key", 3, "host-sender");
  const auto& store = TovelAPI::sharedInstance()->appStateStore();
  EXPECT_EQ(store->APIKey(), "facade-key");
  EXPECT_EQ(TovelAPI::APIKey(), "facade-key");
  EXPECT_EQ(TovelAPI::runMode(), 3);
  ASSERT_TRUE(store->legacyHelper());
  EXPECT_EQ(store->legacyHelper()->APIKey(), "facade-key");
  EXPECT_NE(TovelAPI::senderId(), "host-sender");
  EXPECT_EQ(TovelAPI::senderId(), store->senderId());

  TovelAPI::setAPIKey("facade-key", 3);
  EXPECT_EQ(TovelAPI::runMode(), 3);
  TovelAPI::setAPIKey("facade-key");
  EXPECT_EQ(TovelAPI::runMode(), 0) << "each shorter form sets the run mode back to 0";

  TovelAPI::setApplicationUserId(42);
  EXPECT_EQ(store->userId(), 42);
  TovelAPI::resetApplicationUserId();
  EXPECT_EQ(store->userId(), 0);
  EXPECT_EQ(TovelAPI::libraryVersion(), "1.2.5");
}
