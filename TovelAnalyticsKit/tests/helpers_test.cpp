// The host helper objects, in this process: the accessors, the custom event's
// parameter slots (read from the kit's request queue; nothing is delivered
// here), the analytics user id and starting the kit.
#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

TovelAPIRequestList Queued() { return TovelAPI::sharedInstance()->networkManager()->requestQueue()->array(); }

// The parameters of the request queued last, less the keys that the kit
// writes into every report.
platform::Dictionary OwnParameters(const std::shared_ptr<TovelAPIRequest>& request) {
  static const std::set<std::string> kit = {"s", "sdk_v", "device_id", "user_id", "session_id", "ts", "n"};
  platform::Dictionary own;
  if (!request->parameters()) return own;
  for (const auto& [key, value] : *request->parameters()) {
    const std::string* name = key.asString();
    if (!name || !kit.count(*name)) own.setObject(value, key);
  }
  return own;
}

TEST(HelpersTest, AccessorsKeepOneHelperOfEachKindUntilRevoked) {
  auto analytics = TovelAnalyticsKit::analyticsHelper();
  auto device = TovelAnalyticsKit::deviceInfoHelper();
  ASSERT_TRUE(analytics && device);
  EXPECT_EQ(TovelAnalyticsKit::analyticsHelper(), analytics);
  EXPECT_EQ(TovelAnalyticsKit::deviceInfoHelper(), device);

  const std::weak_ptr<AnalyticsHelper> oldAnalytics = analytics;
  const std::weak_ptr<DeviceInformationHelper> oldDevice = device;
  TovelAnalyticsKit::revokeHelpers();
  const auto newAnalytics = TovelAnalyticsKit::analyticsHelper();
  const auto newDevice = TovelAnalyticsKit::deviceInfoHelper();
  EXPECT_NE(newAnalytics, analytics);
  EXPECT_NE(newDevice, device);
  EXPECT_EQ(TovelAnalyticsKit::analyticsHelper(), newAnalytics);
  EXPECT_EQ(TovelAnalyticsKit::deviceInfoHelper(), newDevice);

  // Revoked helpers live on while the host holds them, and only so long.
  EXPECT_FALSE(oldAnalytics.expired() || oldDevice.expired());
  analytics.reset();
  device.reset();
  EXPECT_TRUE(oldAnalytics.expired());
  EXPECT_TRUE(oldDevice.expired());
}

TEST(HelpersTest, CustomEventCarriesExactlyTheSlotsGiven) {
  TovelAPI::setAPIKey("helpers-key", 1);
  const platform::Value none;
  struct Case {
    std::string name;
    platform::Value l, v, st1, st2, st3, data;
    platform::Dictionary own;
  };
  const std::vector<Case> cases = {
      {"st2_and_data", none, none, none, "coins", none, "abc", {{"st2", "coins"}, {"data", "YWJj"}}},
      {"no_slots", none, none, none, none, none, none, {}},
      // Values go in as they are; an empty text is kept.
      {"every_slot",
       7,
       2.5,
       "a",
       "",
       "c",
       "",
       {{"l", 7}, {"v", 2.5}, {"st1", "a"}, {"st2", ""}, {"st3", "c"}, {"data", ""}}},
  };
  const auto helper = TovelAnalyticsKit::analyticsHelper();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = Queued().size();
    helper->sendCustomEvent(c.name, c.l, c.v, c.st1, c.st2, c.st3, c.data);
    const auto queued = Queued();
    ASSERT_EQ(queued.size(), before + 1);
    ASSERT_TRUE(queued.back()->parameters());
    EXPECT_EQ(queued.back()->parameters()->objectForKey("n"), platform::Value(c.name));
    EXPECT_EQ(OwnParameters(queued.back()), c.own);
  }

  // Data that is not text still makes a report.
  const std::size_t before = Queued().size();
  helper->sendCustomEvent("number_data", none, none, none, none, none, 5);
  ASSERT_EQ(Queued().size(), before + 1);
  EXPECT_EQ(Queued().back()->parameters()->objectForKey("n"), platform::Value("number_data"));
}

TEST(HelpersTest, AnalyticsUserIdIsTheSenderId) {
  const auto helper = TovelAnalyticsKit::analyticsHelper();
  TovelAPI::setAPIKey(std::nullopt);
  EXPECT_EQ(helper->getAnalyticsUserId(), std::nullopt);

  TovelAPI::setAPIKey("helpers-key", 1);
  helper->setApplicationUserId(42);
  const auto id = helper->getAnalyticsUserId();
  ASSERT_TRUE(id && !id->empty());
  EXPECT_EQ(id, TovelAPI::senderId());
  EXPECT_NE(*id, "42") << "not the application user id";
  helper->resetApplicationUserId();
}

TEST(HelpersTest, StartingWithAnEmptyKeyStoresItQuietlyAndStartsNothing) {
  TovelAPI::enableDebug();
  const std::size_t queued = Queued().size();
  const auto session = TovelAPI::sessionId();
  const auto heartbeat = TovelAPI::sharedInstance()->heartbeatTimer();
  {
    test_support::LogCapture log;
    TovelAnalyticsKit::analyticsHelper()->startTovelAPI("", std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  }
  EXPECT_FALSE(TovelAPI::logger()->enabled());
  EXPECT_EQ(TovelAPI::APIKey(), "");
  EXPECT_EQ(TovelAPI::runMode(), -1) << "the mode is passed on bit for bit";
  EXPECT_EQ(TovelAPI::sessionId(), session);
  EXPECT_EQ(TovelAPI::sharedInstance()->heartbeatTimer(), heartbeat);
  EXPECT_EQ(Queued().size(), queued);
}

}  // namespace
