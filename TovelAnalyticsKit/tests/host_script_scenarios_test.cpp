// tools/host-script's own rules, end to end: what run-until-idle waits for on
// the virtual and on the real clock, its time-out, and where a comment
// begins. Each case is a launch against the local service.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario_support.h"

namespace {

using test_support::ProcessResult;
using test_support::ScenarioTest;
using Codes = std::vector<std::string>;

// Where the virtual clock of these launches starts.
constexpr long long kStart = 1800000000;

class HostScriptScenarios : public ScenarioTest {
 protected:
  // A launch of the current installation with the variable replaced or added.
  ProcessResult LaunchWith(const std::string& variable, const std::string& script) {
    auto environment = LaunchEnvironment();
    const std::string name = variable.substr(0, variable.find('=') + 1);
    std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
    environment.push_back(variable);
    return test_support::RunHostScript(environment, script);
  }

  std::vector<std::string> Stamps() const {
    std::vector<std::string> stamps;
    for (const auto& report : Reports()) stamps.push_back(report.param("ts"));
    return stamps;
  }
};

TEST_F(HostScriptScenarios, RunUntilIdleOnTheVirtualClockMovesItOnlyToTheTimersDeliveryWaitsFor) {
  service_->command("status 500 1");
  const auto run = LaunchWith("PLATFORM_CLOCK_START=" + std::to_string(kStart),
                              "set-api-key key-1 1\n"
                              "start-session\n"
                              "send-event first\n"
                              // The pass 0.1 s after the start: the heartbeat fails and is
                              // suspended for 10 s; the rest goes out.
                              "run-until-idle\n"
                              "print queued\n"
                              "send-event second\n"
                              // The next tick's pass, at 1.1 s.
                              "run-until-idle\n"
                              "send-event third\n"
                              "disable-network\n"
                              // Delivery is off: nothing can go out, the clock stays.
                              "run-until-idle\n"
                              "print queued\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReceivedCodes(), (Codes{"pgr", "cpu", "ses:1", "apa", "evt", "evt"}));
  const auto stamp = [](long long seconds) { return std::to_string(kStart + seconds); };
  EXPECT_EQ(Stamps(), std::vector<std::string>(6, stamp(0)))
      << "the failed heartbeat was not sent again: its re-arm timer is 10 s off";
  EXPECT_EQ(run.value("queued"), "1");

  // Left stored: the suspended heartbeat and the report made at 1.1 s.
  std::vector<std::string> stored;
  for (const auto& row : StoredRows()) {
    const auto parameters = nlohmann::json::parse(row.data).value("parameters", nlohmann::json::object());
    stored.push_back(parameters.value("n", "-") + "@" + std::to_string(parameters.value("ts", 0LL)));
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"-@" + stamp(0), "third@" + stamp(1)}));
}

TEST_F(HostScriptScenarios, RunUntilIdleOnTheRealClockDeliversWhatIsQueued) {
  const auto run = LaunchWith("PLATFORM_CLOCK=",
                              "set-api-key key-1 1\nstart-session\nsend-event e\nrun-until-idle\nprint queued\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReceivedCodes(), (Codes{"pgr", "cpu", "ses:1", "apa", "evt"}));
  EXPECT_EQ(run.value("queued"), "0");
  EXPECT_TRUE(StoredRows().empty());
}

TEST_F(HostScriptScenarios, RunUntilIdleReturnsAtOnceWhenNothingCanGoOut) {
  // Offline, and then with delivery never switched on: neither waits.
  Launch(
      "set-api-key key-1 1\noffline\nstart-session\nrun-until-idle 5\n"
      "online\ndisable-network\nsend-event e\nrun-until-idle 5\n");
  EXPECT_EQ(ReceivedCount(), 0u);
  EXPECT_EQ(StoredRows().size(), 5u);
}

TEST_F(HostScriptScenarios, RunUntilIdleFailsWithAMessageAfterItsTimeout) {
  // The answer would come long after the time-out.
  service_->command("delay 30 1");
  const auto run = LaunchAnyExit("set-api-key key-1 1\nstart-session\nrun-until-idle 0.5\nprint queued\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("line 3: run-until-idle: timed out after 0.5 s"), std::string::npos) << run.err;
}

TEST_F(HostScriptScenarios, AHashStartsACommentOnlyWhereItBeginsAWord) {
  Launch(
      "set-api-key key-1 1 # the test host\n"
      "start-session\n"
      "send-event tagged tag=a#b \"quoted=#c\" #comment=1\n"
      "#send-event never\n"
      "run-until-idle\n");
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[4].param("n"), "tagged");
  EXPECT_EQ(reports[4].param("tag"), "a#b");
  EXPECT_EQ(reports[4].param("quoted"), "#c");
  EXPECT_FALSE(reports[4].has("comment"));
}

}  // namespace
