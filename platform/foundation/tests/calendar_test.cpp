#include <platform/foundation/calendar.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Sets the time zone and locale variables for one test and puts back what the
// process had.
class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVars)
      if (const char* v = std::getenv(name)) saved_[name] = v;
    for (const char* name : kVars) unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : kVars) {
      auto it = saved_.find(name);
      if (it == saved_.end())
        unsetenv(name);
      else
        setenv(name, it->second.c_str(), 1);
    }
    tzset();
  }
  void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

  static constexpr const char* kVars[] = {"TZ", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::string> saved_;
};

TEST_F(CalendarTest, CountsWholeDaysDroppingTheRest) {
  Zone("UTC");
  const Date start{1714558830};
  const double hour = 3600;
  struct Case {
    double hours;
    std::int64_t days;
  } cases[] = {
      {0, 0}, {23, 0}, {24, 1}, {25, 1}, {47.9, 1}, {-23, 0}, {-25, -1}, {-48, -2}, {24 * 400, 400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CalendarDaysBetween(start, start.addingTimeInterval(c.hours * hour)), c.days) << c.hours;
}

TEST_F(CalendarTest, DaysFollowTheLocalClockAcrossDaylightSavingChanges) {
  // Noon to noon over the spring change is one day though only 23 hours pass;
  // noon to 11:30 over the autumn change is no whole day though 24.5 pass.
  const Date springFrom{1711796400}, springTo{1711879200};
  const Date autumnFrom{1729936800}, autumnTo{1730025000};

  Zone("Europe/Berlin");
  EXPECT_EQ(CurrentTimeZoneIdentifier(), "Europe/Berlin");
  EXPECT_EQ(CalendarDaysBetween(springFrom, springTo), 1);
  EXPECT_EQ(CalendarDaysBetween(springTo, springFrom), -1);
  EXPECT_EQ(CalendarDaysBetween(autumnFrom, autumnTo), 0);

  // Each call reads the zone anew.
  Zone("UTC");
  EXPECT_EQ(CalendarDaysBetween(springFrom, springTo), 0);
  EXPECT_EQ(CalendarDaysBetween(autumnFrom, autumnTo), 1);
}

TEST_F(CalendarTest, DatesThatAreNoTimeGiveNoDays) {
  Zone("UTC");
  EXPECT_EQ(CalendarDaysBetween(Date{0}, Date{std::nan("")}), 0);
  EXPECT_EQ(CalendarDaysBetween(Date{-HUGE_VAL}, Date{0}), 0);
}

TEST_F(CalendarTest, TimeZoneIdentifierFollowsTZ) {
  Zone("America/New_York");
  EXPECT_EQ(CurrentTimeZoneIdentifier(), "America/New_York");
  Zone("Asia/Tokyo");
  EXPECT_EQ(CurrentTimeZoneIdentifier(), "Asia/Tokyo");
}

TEST_F(CalendarTest, LocaleIdentifierFollowsTheEnvironmentInPriorityOrder) {
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(CurrentLocaleIdentifier(), "de_DE");
  setenv("LC_MESSAGES", "ja_JP", 1);
  EXPECT_EQ(CurrentLocaleIdentifier(), "ja_JP");
  setenv("LC_ALL", "fr_CA.UTF-8@euro", 1);
  EXPECT_EQ(CurrentLocaleIdentifier(), "fr_CA");
  setenv("LC_ALL", "", 1);  // empty counts as unset
  EXPECT_EQ(CurrentLocaleIdentifier(), "ja_JP");
  // The C locale leaves the choice to ICU's default, which is never empty.
  setenv("LC_ALL", "C", 1);
  EXPECT_FALSE(CurrentLocaleIdentifier().empty());
}

}  // namespace
}  // namespace platform
