// Host reports, the push token, custom device data, the network switches and
// clearing, end to end: host-script launches on a virtual clock, the real
// request file, the local service. The last test kills launches at random
// moments and checks that what was stored is delivered by the next one.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kill_support.h"
#include "scenario_support.h"

namespace {

using test_support::ProcessResult;
using test_support::ReceivedReport;
using test_support::ScenarioTest;
using Codes = std::vector<std::string>;
using Params = std::map<std::string, std::string>;

// The keys the kit writes into every report; the rest of a host event's keys
// are the host's own.
const std::set<std::string> kKitKeys = {"s", "sdk_v", "device_id", "user_id", "session_id", "ts", "n"};

std::vector<ReceivedReport> WithCode(const std::vector<ReceivedReport>& reports, const std::string& code) {
  std::vector<ReceivedReport> found;
  for (const auto& report : reports) {
    if (report.code == code) found.push_back(report);
  }
  return found;
}

Params OwnParams(const ReceivedReport& report) {
  Params own;
  for (const auto& [key, value] : report.params.items()) {
    if (!kKitKeys.count(key)) own[key] = report.param(key);
  }
  return own;
}

// The value of a device report's key, or "-" when it carries none.
std::string ValueOrDash(const ReceivedReport& report, const std::string& key) {
  return report.has(key) ? report.param(key) : "-";
}

std::vector<std::string> Column(const std::vector<ReceivedReport>& reports, const std::string& key) {
  std::vector<std::string> values;
  for (const auto& report : reports) values.push_back(ValueOrDash(report, key));
  return values;
}

// Every value printed under that name, in order.
std::vector<std::string> Printed(const ProcessResult& result, const std::string& name) {
  std::vector<std::string> values;
  std::istringstream out(result.out);
  std::string line;
  while (std::getline(out, line)) {
    if (line.rfind(name + "=", 0) == 0) values.push_back(line.substr(name.size() + 1));
  }
  return values;
}

// The query parameters of each stored request, in row order.
std::vector<nlohmann::json> StoredParameters(const std::vector<test_support::Row>& rows) {
  std::vector<nlohmann::json> parameters;
  for (const auto& row : rows)
    parameters.push_back(nlohmann::json::parse(row.data).value("parameters", nlohmann::json::object()));
  return parameters;
}

class HostReportScenarios : public ScenarioTest {
 protected:
  static constexpr char kStart[] = "set-api-key key-1 1\nstart-session\n";
  static constexpr char kDeliver[] = "advance 0.2\nrun-until-idle\n";
};

TEST_F(HostReportScenarios, HostEventsReachTheServiceWithTheirValues) {
  const std::string longData(49, 'a');
  std::string longBase64;
  for (int i = 0; i < 16; ++i) longBase64 += "YWFh";
  longBase64 += "\r\nYQ==";

  struct Case {
    std::string command;
    std::string name;
    Params own;
  };
  const std::vector<Case> cases = {
      {"send-event level_up level=3 \"where=top floor\" data=hello",
       "level_up",
       {{"level", "3"}, {"where", "top floor"}, {"data", "aGVsbG8="}}},
      {"send-event bare", "bare", {}},
      {"send-event long data=" + longData, "long", {{"data", longBase64}}},
      {"custom-event shop st2=coins data=abc", "shop", {{"st2", "coins"}, {"data", "YWJj"}}},
      {"custom-event nothing_given", "nothing_given", {}},
      {"custom-event every_slot l=1 v=2 st1=a st2=b st3=\"\" data=\"\"",
       "every_slot",
       {{"l", "1"}, {"v", "2"}, {"st1", "a"}, {"st2", "b"}, {"st3", ""}, {"data", ""}}},
  };
  std::string script = kStart;
  for (const auto& c : cases) script += c.command + "\n";
  // The host's values replace the kit's own.
  script += "send-event overrides ts=5 s=mine\nprint sender-id\n";
  script += kDeliver;
  const auto run = Launch(script);

  const auto events = WithCode(Reports(), "evt");
  ASSERT_EQ(events.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    EXPECT_EQ(events[i].param("n"), cases[i].name);
    EXPECT_EQ(OwnParams(events[i]), cases[i].own);
    EXPECT_EQ(events[i].param("s"), run.value("sender-id"));
    EXPECT_TRUE(events[i].has("session_id") && events[i].has("ts") && events[i].has("device_id"));
  }
  EXPECT_EQ(events.back().param("ts"), "5");
  EXPECT_EQ(events.back().param("s"), "mine");
  EXPECT_TRUE(StoredRows().empty());
}

TEST_F(HostReportScenarios, APushTokenMakesADeviceReportOnlyWhenItChanges) {
  Launch(std::string(kStart) +
         "push-token 0AFF\n"
         "push-token 0AFF\n"
         "push-token 000102ab\n"
         "push-token \"\"\n"
         "push-token \"\"\n"
         "push-token 0AFF\n" +
         kDeliver);
  // The first report is the one of the session start, before any token.
  EXPECT_EQ(Column(WithCode(Reports(), "cpu"), "push_token"), (Codes{"-", "0AFF", "000102AB", "-", "0AFF"}));

  // The stored token outlives the process: the same token again makes no
  // report, and the session start's report carries it.
  const std::size_t before = ReceivedCount();
  Launch(std::string("set-api-key key-1 1\npush-token 0AFF\nstart-session\npush-token 0AFF\n") + kDeliver);
  const auto later = Reports(before);
  EXPECT_EQ(Column(WithCode(later, "cpu"), "push_token"), (Codes{"0AFF"}));
}

TEST_F(HostReportScenarios, CustomDeviceDataIsRepeatedUntilReplacedForTheProcess) {
  Launch(std::string(kStart) +
         "device-info \"blue team\"\n"
         "device-info\n"
         "push-token 01\n"
         "start-session\n"
         "device-info \"\"\n"
         "device-info\n"
         "device-info \"red team\"\n" +
         kDeliver);
  EXPECT_EQ(Column(WithCode(Reports(), "cpu"), "data"),
            (Codes{"-", "blue team", "blue team", "blue team", "blue team", "-", "-", "red team"}));

  // Custom data is kept in memory only.
  const std::size_t before = ReceivedCount();
  Launch(std::string(kStart) + kDeliver);
  const auto later = Reports(before);
  EXPECT_EQ(Column(WithCode(later, "cpu"), "data"), (Codes{"-"}));
}

TEST_F(HostReportScenarios, ReportsMadeWhileDeliveryIsOffAreStoredAndGoOutOnceItIsOn) {
  Launch(std::string(kStart) + kDeliver +
         "disable-network\n"
         "send-event while_off\n"
         "device-info off-data\n"
         "advance 5\nrun-until-idle\n");
  EXPECT_EQ(ReceivedCodes(), (Codes{"pgr", "cpu", "ses:1", "apa"}));
  auto stored = StoredParameters(StoredRows());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].value("n", ""), "while_off");
  EXPECT_EQ(stored[1].value("data", ""), "off-data");

  // Switched off, a session start starts no delivery either.
  Launch("set-api-key key-1 1\ndisable-network\nstart-session\nadvance 3\nrun-until-idle\n");
  EXPECT_EQ(ReceivedCount(), 4u);
  EXPECT_EQ(StoredRows().size(), 6u);

  Launch("set-api-key key-1 1\nenable-network\nadvance 0.2\nrun-until-idle\n");
  EXPECT_EQ(ReceivedCodes(), (Codes{"pgr", "cpu", "ses:1", "apa", "evt", "cpu", "ses:4", "pgr", "cpu", "ses:1"}));
  EXPECT_TRUE(StoredRows().empty());
}

TEST_F(HostReportScenarios, ReportsMadeBeforeTheAPIKeyAreLost) {
  const auto run = Launch(
      "send-event early\n"
      "device-info early-data\n"
      "push-token 0AFF\n"
      "print queued\n" +
      std::string(kStart) + kDeliver + "advance 2\nrun-until-idle\n");
  EXPECT_EQ(run.value("queued"), "0");
  EXPECT_EQ(ReceivedCodes(), (Codes{"pgr", "cpu", "ses:1", "apa"}));
  EXPECT_TRUE(StoredRows().empty());
  // What the dropped reports handed over is still taken: the custom data and
  // the stored token reach the next device report.
  const auto device = WithCode(Reports(), "cpu").at(0);
  EXPECT_EQ(device.param("data"), "early-data");
  EXPECT_EQ(device.param("push_token"), "0AFF");
}

TEST_F(HostReportScenarios, ClearingLeavesAnEmptyFileAndANewSenderId) {
  Launch("set-api-key key-1 1\ndisable-network\nstart-session\nsend-event before\n");
  ASSERT_EQ(StoredRows().size(), 5u);

  // Killed right after the clear: the file as the clear left it.
  const auto run = LaunchAnyExit("set-api-key key-1 1\nprint sender-id\nclear-all-events\nprint sender-id\nabort\n");
  EXPECT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
  const auto ids = Printed(run, "sender-id");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_FALSE(ids[1].empty());
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_TRUE(StoredRows().empty());
}

TEST_F(HostReportScenarios, RequestsHeldAtTheClearGoOutAsMadeAndLeaveTheNewFileAlone) {
  // The five requests held at the clear are answered; the one made after it
  // fails, so that its row stays while the others are delivered and dequeued.
  service_->command("status 200 5");
  service_->command("status 500");
  const auto run = Launch(
      "set-api-key key-1 1\ndisable-network\nstart-session\nsend-event before\n"
      "print sender-id\nclear-all-events\nprint sender-id\nprint queued\n"
      "send-event after\n"
      "enable-network\n" +
      std::string(kDeliver));
  const auto ids = Printed(run, "sender-id");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(run.value("queued"), "5");

  EXPECT_EQ(ReceivedCodes(), (Codes{"pgr", "cpu", "ses:1", "apa", "evt", "evt"}));
  const auto reports = Reports();
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(reports[i].param("s"), ids[0]) << reports[i].code;
  EXPECT_EQ(reports[5].param("n"), "after");
  EXPECT_EQ(reports[5].param("s"), ids[1]);

  auto stored = StoredParameters(StoredRows());
  ASSERT_EQ(stored.size(), 1u) << "the row saved after the clear survives the old requests' delivery";
  EXPECT_EQ(stored[0].value("n", ""), "after");

  // The next launch delivers it, under the new sender id.
  service_->command("reset");
  const auto next = Launch("set-api-key key-1 1\nprint sender-id\nenable-network\nadvance 0.2\nrun-until-idle\n");
  EXPECT_EQ(ReceivedCount(), 7u);
  EXPECT_EQ(next.value("sender-id"), ids[1]);
  EXPECT_EQ(Reports().back().param("n"), "after");
  EXPECT_EQ(Reports().back().param("s"), ids[1]);
  EXPECT_TRUE(StoredRows().empty());
}

// ---- durability across killed launches ----------------------------------------------------

class HostReportDurability : public HostReportScenarios {};

// The random moments of the kill tests repeat from a seed set in the
// environment; a mistyped one stops the test instead of running at random.
TEST(KillTestSeed, ComesFromTheEnvironmentWhenSet) {
  struct Case {
    const char* value;  // "" unsets the variable
    std::optional<unsigned> seed;
    bool refused;
  };
  const Case cases[] = {
      {"", std::nullopt, false},       {"20261231", 20261231u, false}, {"0", 0u, false},
      {"4294967295", 4294967295u, false}, {"4294967296", std::nullopt, true}, {"-1", std::nullopt, true},
      {" 7", std::nullopt, true},      {"7x", std::nullopt, true},     {"seed", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string variable = test_support::kKillTestSeedVariable;
    EXPECT_CHILD_OK(test_support::RunInChild(
        {*c.value ? variable + "=" + c.value : variable}, [&](test_support::ChildChecks& t) {
          try {
            t.equal(test_support::SeedFromEnvironment(), c.seed, "the seed");
            t.check(!c.refused, "refused");
            if (c.seed) t.equal(test_support::KillTestSeed(), *c.seed, "the test's seed");
          } catch (const std::invalid_argument&) {
            t.check(c.refused, "not refused");
          }
        }));
  }
  EXPECT_NE(test_support::SeedTrace(42).find("KILL_TEST_SEED=42"), std::string::npos);
}

TEST_F(HostReportDurability, EveryStoredReportOfAKilledLaunchIsDeliveredByTheNext) {
  const unsigned seed = test_support::KillTestSeed();
  SCOPED_TRACE(test_support::SeedTrace(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicroseconds(0, 150000);

  constexpr int kEvents = 2000;
  constexpr int kRounds = 5;
  int killedWithRowsLeft = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const std::string tag = std::to_string(round);
    SCOPED_TRACE("round " + tag);

    // Reports and delivers: passes start every fourth event, and every tenth
    // the launch waits until nothing is in flight.
    std::string script = std::string(kStart) + kDeliver + "print sender-id\n";
    for (int seq = 1; seq <= kEvents; ++seq) {
      script += "send-event e round=" + tag + " seq=" + std::to_string(seq) + "\nadvance 0.25\n";
      if (seq % 10 == 0) script += "run-until-idle\n";
    }
    const bool killed =
        test_support::LaunchAndKill(LaunchEnvironment(), script,
                                       std::chrono::microseconds(delayMicroseconds(random)), dir_.path())
            .killed;

    const std::size_t receivedAtKill = test_support::SettledReportCount(*service_);
    const auto rows = test_support::CommittedParameters(RequestFile());
    std::multiset<int> stored, before, after;
    for (const auto& parameters : rows) {
      if (parameters.value("round", "") == tag) stored.insert(std::stoi(parameters.value("seq", "0")));
    }
    auto reports = Reports();
    for (std::size_t i = 0; i < reports.size(); ++i) {
      if (reports[i].code != "evt" || reports[i].param("round") != tag) continue;
      (i < receivedAtKill ? before : after).insert(std::stoi(reports[i].param("seq")));
    }
    ASSERT_TRUE(after.empty()) << "reports came in after the kill had settled";
    if (killed && !stored.empty()) ++killedWithRowsLeft;

    // The next launch: the stop report of the killed session, a heartbeat,
    // the device report and "ON START", besides every stored row.
    Launch(std::string(kStart) + kDeliver);
    EXPECT_EQ(ReceivedCount(), receivedAtKill + rows.size() + 4);
    reports = Reports();
    for (std::size_t i = receivedAtKill; i < reports.size(); ++i) {
      if (reports[i].code == "evt" && reports[i].param("round") == tag)
        after.insert(std::stoi(reports[i].param("seq")));
    }

    // The next launch delivers exactly the stored rows, each once. Rows are
    // saved in order and deleted in the order their reports went out, so
    // the stored rows are a run of sequence numbers; the killed launch
    // delivered a run from 1; together they leave no gap, or a stored report
    // was lost. Where the two overlap, a report was on the wire at the kill
    // (or answered, its row not yet deleted) and goes out a second time.
    EXPECT_EQ(after, stored);
    const std::set<int> delivered(before.begin(), before.end());
    EXPECT_EQ(delivered.size(), before.size()) << "a report went out twice before the kill";
    const auto isRunFrom = [](const std::set<int>& seqs, int first) {
      return seqs.empty() || (*seqs.begin() == first && *seqs.rbegin() - first + 1 == static_cast<int>(seqs.size()));
    };
    const std::set<int> storedSeqs(stored.begin(), stored.end());
    EXPECT_TRUE(isRunFrom(delivered, 1));
    EXPECT_TRUE(storedSeqs.empty() || isRunFrom(storedSeqs, *storedSeqs.begin())) << "a stored row is missing";
    std::set<int> all(delivered);
    all.insert(storedSeqs.begin(), storedSeqs.end());
    EXPECT_TRUE(isRunFrom(all, 1)) << "a stored report was lost";
    EXPECT_TRUE(test_support::CommittedParameters(RequestFile()).empty());
  }
  // The kills are meant to land while reports are pending.
  EXPECT_GT(killedWithRowsLeft, 0);
}

// A new installation killed at moments from right after startSession until
// its saves are done still gets its first-run report made once, and
// delivered by the next launch. Events sent before the session keep the
// store busy, so that the first-run report's save comes well after
// startSession; delivery is off in the killed launch, so that what it stored
// is all that the next launch can know of.
TEST_F(HostReportDurability, AKilledFirstLaunchMakesItsFirstRunReportOnce) {
  const std::vector<int> delaysMicroseconds = {0, 500, 2000, 5000, 10000, 20000, 40000, 80000};
  std::string events;
  for (int i = 0; i < 100; ++i) events += "send-event early n=" + std::to_string(i) + "\n";
  const auto firstRunReports = [this](std::size_t from) {
    std::size_t count = 0;
    for (const auto& code : ReceivedCodes(from)) count += code == "apa" ? 1 : 0;
    return count;
  };
  for (std::size_t i = 0; i < delaysMicroseconds.size(); ++i) {
    SCOPED_TRACE("killed " + std::to_string(delaysMicroseconds[i]) + " us after startSession");
    NewInstallation("killed-" + std::to_string(i));
    const std::size_t from = test_support::SettledReportCount(*service_);
    test_support::LaunchAndKill(LaunchEnvironment(),
                  "set-api-key key-1 1\ndisable-network\n" + events + "print sender-id\nstart-session\n",
                  std::chrono::microseconds(delaysMicroseconds[i]), dir_.path());
    std::size_t storedAtKill = 0;
    for (const auto& row : StoredRows()) storedAtKill += row.data.find("\\/apa\"") != std::string::npos ? 1 : 0;

    Launch("set-api-key key-1 1\nstart-session\nadvance 1.2\nrun-until-idle\n");
    Launch("set-api-key key-1 1\nprint is-new-installation\nstart-session\nadvance 1.2\nrun-until-idle\n");
    EXPECT_EQ(firstRunReports(from), 1u) << (storedAtKill ? "stored" : "not stored") << " at the kill";
    EXPECT_TRUE(StoredRows().empty());
  }
}

}  // namespace
