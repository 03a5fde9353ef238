// Event records: their type numbers, defaults and constructors.
#include <gtest/gtest.h>

#include <platform/foundation/clock.h>

#include "test_support.h"

namespace {

class EventRecords : public ::testing::Test {
 protected:
  void SetUp() override { platform::clock::UseVirtualClock(1767225600.5); }
  void TearDown() override { platform::clock::UseRealClock(); }
};

}  // namespace

TEST_F(EventRecords, EachKindHasItsTypeNumberAndStartsFresh) {
  const std::vector<std::pair<std::shared_ptr<TovelAPIEvent>, std::int64_t>> records = {
      {TovelAPIEvent::event(), 0},    {TovelAPIAPAEvent::event(), 1}, {TovelAPIPGREvent::event(), 2},
      {TovelAPICPUEvent::event(), 3}, {TovelAPISESEvent::event(), 4}, {TovelAPICustomEvent::event(), 5},
  };
  for (const auto& [record, type] : records) {
    SCOPED_TRACE(record->className());
    EXPECT_EQ(record->eventType(), type);
    EXPECT_FALSE(record->sessionId());
    EXPECT_EQ(record->createDate(), platform::Date{1767225600.5}) << "made now, on the process clock";
  }
  platform::clock::SetVirtualNow(1767225700);
  EXPECT_EQ(TovelAPIEvent(7).createDate(), platform::Date{1767225700});
  EXPECT_EQ(TovelAPIEvent(7).eventType(), 7);
}

TEST_F(EventRecords, ConstructorsOfTheKinds) {
  auto start = TovelAPISESEvent::event();
  EXPECT_EQ(start->appState(), 1);
  EXPECT_EQ(start->sessionTime(), TovelAPINotSetTime);
  EXPECT_EQ(start->screenTime(), TovelAPINotSetTime);
  EXPECT_EQ(TovelAPINotSetTime, 9223372036854775808.0);

  auto stop = TovelAPISESEvent::eventWithAppState(4);
  EXPECT_EQ(stop->appState(), 4);
  stop->setSessionTime(0);
  EXPECT_EQ(stop->sessionTime(), 0.0) << "a time of 0 is a real time";
  EXPECT_NE(stop->sessionTime(), TovelAPINotSetTime);

  EXPECT_FALSE(TovelAPICPUEvent::event()->device());
  auto device = std::make_shared<TovelAPIDevice>();
  EXPECT_EQ(TovelAPICPUEvent::eventWithDevice(device)->device(), device);

  auto plain = TovelAPICustomEvent::event();
  EXPECT_FALSE(plain->eventName());
  EXPECT_FALSE(plain->params());
  auto named = TovelAPICustomEvent::eventWithName("level_up");
  EXPECT_EQ(named->eventName(), "level_up");
  EXPECT_FALSE(named->params());
  platform::Dictionary params{{"level", 3}, {"mode", "hard"}};
  auto full = TovelAPICustomEvent::eventWithName("level_up", params);
  params.setObject("changed", "mode");
  EXPECT_EQ(full->params(), (platform::Dictionary{{"level", 3}, {"mode", "hard"}})) << "parameters are copied";
}

TEST_F(EventRecords, FieldsCanBeReplacedExceptTheType) {
  auto record = TovelAPICustomEvent::eventWithName("a");
  record->setCreateDate(platform::Date{5});
  record->setSessionId("S");
  record->setEventName("b");
  EXPECT_EQ(record->createDate(), platform::Date{5});
  EXPECT_EQ(record->sessionId(), "S");
  EXPECT_EQ(record->valueForKey("eventName"), platform::Value("b"));
  EXPECT_EQ(record->valueForKey("eventType"), platform::Value(5));
  EXPECT_THROW(record->setValueForKey(platform::Value(1), "eventType"), std::invalid_argument);
}
