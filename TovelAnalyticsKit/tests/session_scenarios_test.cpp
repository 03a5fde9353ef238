// Sessions, heartbeats and the application life cycle, end to end: host-script
// launches on a virtual clock, the real request file, the local service.
#include <gtest/gtest.h>

#include <platform/foundation/plist.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>

#include "scenario_support.h"

namespace {

using test_support::ReceivedReport;
using test_support::ScenarioTest;
using Codes = std::vector<std::string>;

constexpr char kConfigure[] = "set-api-key key-1 1\n";
// Delivers what is queued: the pass after the next tick's gate, then the
// answers.
constexpr char kDeliver[] = "advance 1.2\nrun-until-idle\n";
// Delivery is stopped by stop-session; this runs it once more.
constexpr char kDeliverAfterStop[] = "enable-network\nadvance 0.2\nrun-until-idle\n";

const Codes kFreshStart = {"pgr", "cpu", "ses:1", "apa"};

Codes Join(Codes a, const Codes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Codes Repeat(const std::string& code, int times) { return Codes(static_cast<std::size_t>(times), code); }

// The stop reports received, in order.
std::vector<ReceivedReport> StopReports(const std::vector<ReceivedReport>& reports) {
  std::vector<ReceivedReport> stops;
  for (const auto& report : reports) {
    if (report.code == "ses" && report.state() == "4") stops.push_back(report);
  }
  return stops;
}

class SessionScenarios : public ScenarioTest {};

// What one launch sends, scenario by scenario, each on a fresh installation.
// The heartbeat ticks every 5 s and reports on every sixth tick; a background
// stay of more than 180 s ends the session.
TEST_F(SessionScenarios, WhatGoesOutInOneLaunch) {
  struct Case {
    const char* name;
    std::string script;  // after the API key
    Codes expected;
  };
  const std::vector<Case> cases = {
      {"first start on a fresh installation", "start-session\n", kFreshStart},
      {"start again while a session runs: no second heartbeat", "start-session\nadvance 2\nstart-session\n",
       Join(kFreshStart, {"ses:4", "cpu", "ses:1"})},
      {"foreground: a heartbeat every 30 s", "start-session\nadvance 65\n", Join(kFreshStart, {"pgr", "pgr"})},
      {"the first become-active at launch reports nothing", "start-session\nbecome-active\n", kFreshStart},
      {"back within 180 s, heartbeats going on meanwhile",
       "start-session\nadvance 1\nresign-active\nadvance 40\nbecome-active\n",
       Join(kFreshStart, {"ses:2", "pgr", "ses:3"})},
      {"exactly 180 s keeps the session, at the tick and at the return",
       "start-session\nresign-active\nadvance 180\nbecome-active\n",
       Join(Join(kFreshStart, {"ses:2"}), Join(Repeat("pgr", 6), {"ses:3"}))},
      {"a tick past 180 s stops the session; the return starts one",
       "start-session\nresign-active\nadvance 185\nbecome-active\n",
       Join(Join(kFreshStart, {"ses:2"}), Join(Repeat("pgr", 6), {"ses:4", "pgr", "ses:1", "cpu"}))},
      {"back after more than 180 s with no tick in between",
       "start-session\nresign-active\nsuspend 181\nbecome-active\n",
       Join(kFreshStart, {"ses:2", "ses:3", "ses:4", "ses:1", "cpu"})},
      {"stop-session: the stop report waits for delivery", "start-session\nadvance 1.2\nrun-until-idle\nstop-session\nadvance 5\n",
       kFreshStart},
      {"a second stop-session makes nothing",
       std::string("start-session\nstop-session\nstop-session\n") + kDeliverAfterStop,
       Join(kFreshStart, {"ses:4"})},
      {"termination makes nothing", "start-session\nterminate\n", kFreshStart},
      {"three starts: three registrations, one return finds the background",
       "start-session\nstart-session\nstart-session\nresign-active\nadvance 10\nbecome-active\n",
       Join(kFreshStart, {"ses:4", "cpu", "ses:1", "ses:4", "cpu", "ses:1", "ses:2", "ses:2", "ses:2", "ses:3"})},
      {"stop-session removes every registration",
       std::string("start-session\nstart-session\nstop-session\nresign-active\nbecome-active\n") + kDeliverAfterStop,
       Join(kFreshStart, {"ses:4", "cpu", "ses:1", "ses:4"})},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    NewInstallation("case-" + std::to_string(i));
    const std::size_t before = ReceivedCount();
    Launch(std::string(kConfigure) + c.script + kDeliver);
    EXPECT_EQ(ReceivedCodes(before), c.expected);
  }
}

// The stop report's times: the session runs from its start to its last
// heartbeat tick; the screen time leaves out the background stays, an open
// one counted once and at most 180 s.
TEST_F(SessionScenarios, StopReportTimes) {
  struct Case {
    const char* name;
    const char* script;  // after the API key and start-session, before stop-session
    const char* sessionTime;
    const char* screenTime;
  };
  const std::vector<Case> cases = {
      {"no background", "advance 42\n", "40", "40"},
      {"a stay within 180 s is subtracted", "advance 10\nresign-active\nadvance 20\nbecome-active\nadvance 10\n", "40",
       "20"},
      {"exactly 180 s", "resign-active\nadvance 180\nbecome-active\nadvance 10\n", "190", "10"},
      {"an open stay of 100 s on top of an earlier one",
       "advance 10\nresign-active\nadvance 20\nbecome-active\nadvance 10\nresign-active\nadvance 100\n", "140", "20"},
      // The new session began at the return, while the last tick is still the
      // one before the stay: the time goes out below 0.
      {"right after a return past the limit", "resign-active\nsuspend 200\nbecome-active\n", "-200", "-200"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    NewInstallation("case-" + std::to_string(i));
    const std::size_t before = ReceivedCount();
    Launch(std::string(kConfigure) + "start-session\n" + c.script + "stop-session\n" + kDeliverAfterStop);
    const auto stops = StopReports(Reports(before));
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().param("session_time"), c.sessionTime);
    EXPECT_EQ(stops.back().param("screen_time"), c.screenTime);
  }
}

// The stop made by the background limit closes the session that went to the
// background and at once gives the next session its id.
TEST_F(SessionScenarios, TheBackgroundLimitHandsOverToANewSession) {
  auto run = Launch(std::string(kConfigure) +
                    "start-session\nprint session-id\nresign-active\nadvance 185\nprint session-id\nbecome-active\n" +
                    kDeliver);
  std::smatch ids;
  ASSERT_TRUE(std::regex_match(run.out, ids, std::regex("session-id=(.{36})\n+session-id=(.{36})\n")))
      << run.out;
  const std::string first = ids[1], second = ids[2];
  ASSERT_NE(first, second);
  const auto reports = Reports();
  ASSERT_EQ(ReceivedCodes(), Join(Join(kFreshStart, {"ses:2"}), Join(Repeat("pgr", 6), {"ses:4", "pgr", "ses:1", "cpu"})));
  EXPECT_EQ(reports[4].param("session_id"), first) << "ON BACKGROUND";
  EXPECT_EQ(reports[11].param("session_id"), first) << "the stop report";
  EXPECT_EQ(reports[11].param("session_time"), "185") << "up to the tick that found the limit passed";
  EXPECT_EQ(reports[11].param("screen_time"), "5") << "the stay counts 180 s";
  for (std::size_t i = 12; i < reports.size(); ++i) EXPECT_EQ(reports[i].param("session_id"), second) << i;
}

// A session left open by a process that was killed is closed by the next
// launch's start with its own stored id, dates and background time.
TEST_F(SessionScenarios, ASessionLeftOpenByAKilledProcessIsClosedAtTheNextStart) {
  auto first = LaunchAnyExit(std::string(kConfigure) +
                             "start-session\nprint session-id\nresign-active\nadvance 20\nbecome-active\nadvance 10\n" +
                             kDeliver + "abort\n");
  ASSERT_EQ(first.exitCode, 128 + SIGKILL) << first.err;
  const std::string sessionId = first.value("session-id").value_or("");
  ASSERT_EQ(sessionId.size(), 36u);
  ASSERT_EQ(ReceivedCodes(), Join(kFreshStart, {"ses:2", "ses:3", "pgr"}));

  // What the next launch finds: the session's values in the preferences.
  auto prefs = platform::PropertyListFromFile(dir_ / "first/app/Library/Preferences/com.example.game.plist");
  ASSERT_TRUE(prefs && prefs->isDictionary());
  const auto& values = *prefs->asDictionary();
  EXPECT_EQ(values.objectForKey("TovelSessionId"), platform::Value(sessionId));
  EXPECT_TRUE(values.objectForKey("TovelSessionStartDate").isDate());
  EXPECT_TRUE(values.objectForKey("TovelSessionLastHeartBeatDate").isDate());
  EXPECT_TRUE(values.objectForKey("TovelSessionEnterBackground").isNothing()) << "back in the foreground";
  EXPECT_EQ(values.objectForKey("TovelSessionTimeInBackground"), platform::Value(20.0));

  const std::size_t before = ReceivedCount();
  Launch(std::string(kConfigure) + "start-session\n" + kDeliver);
  const auto second = Reports(before);
  EXPECT_EQ(ReceivedCodes(before), (Codes{"ses:4", "pgr", "cpu", "ses:1"})) << "no first-run report again";
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0].param("session_id"), sessionId);
  EXPECT_EQ(second[0].param("session_time"), "30") << "from the start to the last tick";
  EXPECT_EQ(second[0].param("screen_time"), "10");
  EXPECT_NE(second[3].param("session_id"), sessionId);
}

// After stop-session the next launch has no session to close: its stop
// report was made by the launch that stopped, and goes out with the next
// start.
TEST_F(SessionScenarios, ALaunchAfterStopSessionClosesNothing) {
  Launch(std::string(kConfigure) + "start-session\nadvance 1.2\nrun-until-idle\nstop-session\n");
  ASSERT_EQ(ReceivedCodes(), kFreshStart);
  ASSERT_EQ(StoredRows().size(), 1u) << "the stop report waits in the request file";
  Launch(std::string(kConfigure) + "start-session\n" + kDeliver);
  EXPECT_EQ(ReceivedCodes(4), (Codes{"ses:4", "pgr", "cpu", "ses:1"}));
  EXPECT_EQ(StopReports(Reports()).size(), 1u);
  EXPECT_TRUE(StoredRows().empty());
}

// The first-run report goes out once per installation, and not for an
// installation that an earlier analytics library already counted.
TEST_F(SessionScenarios, FirstRunReportOncePerInstallation) {
  const Codes withoutFirstRun = {"pgr", "cpu", "ses:1"};
  Launch(std::string(kConfigure) + "start-session\n" + kDeliver);
  EXPECT_EQ(ReceivedCodes(), kFreshStart);
  std::size_t before = ReceivedCount();
  Launch(std::string(kConfigure) + "start-session\nstop-session\n" + kDeliverAfterStop);
  EXPECT_EQ(ReceivedCodes(before), Join(Join({"ses:4"}, withoutFirstRun), {"ses:4"}))
      << "the next launch closes the first one's session, and reports no first run";

  NewInstallation("asked-first");
  before = ReceivedCount();
  Launch(std::string(kConfigure) + "print is-new-installation\nstart-session\n" + kDeliver);
  EXPECT_EQ(ReceivedCodes(before), withoutFirstRun) << "the host took the first answer";

  NewInstallation("legacy");
  const std::string legacy = dir_ / "legacy/app/Library/Application Support/PersistentValues";
  std::filesystem::create_directories(std::filesystem::path(legacy).parent_path());
  ASSERT_TRUE(platform::WritePropertyListFile(
      legacy, platform::Dictionary{{"com.legacysdk.lib.SENDER_ID.key-1", "777000111"}},
      platform::PropertyListFormat::Binary));
  before = ReceivedCount();
  Launch(std::string(kConfigure) + "start-session\n" + kDeliver);
  EXPECT_EQ(ReceivedCodes(before), withoutFirstRun) << "a sender id of the earlier library";
  EXPECT_EQ(Reports(before)[0].param("s"), "777000111");

  // A request file that cannot be made: the report lives in memory only, and
  // still goes out once.
  NewInstallation("no-request-file");
  std::filesystem::create_directories(RequestFile());
  before = ReceivedCount();
  for (int launch = 0; launch < 3; ++launch) Launch(std::string(kConfigure) + "start-session\n" + kDeliver);
  const Codes codes = ReceivedCodes(before);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "apa"), 1) << ::testing::PrintToString(codes);
}

TEST_F(SessionScenarios, WithoutAnAPIKeyStartSessionOnlyLogs) {
  auto run = Launch("enable-debug\nstart-session\nresign-active\nbecome-active\nadvance 31\nprint queued\n");
  EXPECT_EQ(run.value("queued"), "0");
  std::size_t lines = 0;
  for (std::size_t at = run.err.find("Caught exception:"); at != std::string::npos;
       at = run.err.find("Caught exception:", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << run.err;
  EXPECT_NE(run.err.find("API Key cannot be nil, empty or object other than string."), std::string::npos) << run.err;

  // A later start with a key starts normally.
  Launch(std::string(kConfigure) + "start-session\n" + kDeliver);
  EXPECT_EQ(ReceivedCodes(), kFreshStart);
}

}  // namespace
