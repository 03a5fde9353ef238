// API keys that a URL path cannot carry as one segment, end to end: each key
// is one launch of a new installation against the local service. A plain key
// delivers its reports; any other key sends nothing, under no path at all,
// and its reports stay in the request file for a later launch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario_support.h"

namespace {

using test_support::ScenarioTest;

class APIKeyPathScenarios : public ScenarioTest {
 protected:
  // The raw targets of every request the service received so far.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& report : service_->reports()) targets.push_back(report["target"].get<std::string>());
    return targets;
  }
};

TEST_F(APIKeyPathScenarios, AKeyThePathCannotCarryAsOneSegmentSendsNothingAndKeepsItsReports) {
  struct Case {
    std::string name;
    std::string key;
  } cases[] = {
      {"fragment", "K#7"},
      {"query", "K?x=1"},
      {"slash", "a/b"},
      {"climbing", "../../x"},
      {"dot", "."},
      {"dot-dot", ".."},
      {"escape", "K%41"},
      {"lone-percent", "K%"},
      {"blank", "a b"},
      {"tab", "a\tb"},
      {"control", "a\x01" "b"},
      {"delete", "a\x7f" "b"},
      {"non-ascii", "cl\xC3\xA9"},
      {"brace", "a{b}"},
  };
  // Each installation stores the same five reports: heartbeat, device,
  // session start, first run and the event.
  constexpr std::size_t kReports = 5;
  const auto launch = [&](const std::string& key) {
    Launch("set-api-key \"" + key + "\" 1\nstart-session\nsend-event e\nadvance 0.2\nrun-until-idle\nadvance 11\nrun-until-idle\n");
  };
  // The stored paths, in row order.
  const auto storedPaths = [&] {
    std::vector<std::string> paths;
    for (const auto& row : StoredRows()) paths.push_back(nlohmann::json::parse(row.data).value("path", ""));
    return paths;
  };

  // The control: a plain key, with the characters a segment may carry.
  NewInstallation("plain");
  launch("Plain-key_1.~!$&'()*+,;=:@");
  const auto delivered = Targets();
  ASSERT_EQ(delivered.size(), kReports);
  for (const auto& target : delivered) {
    EXPECT_EQ(target.rfind("/api/v1/Plain-key_1.~!$&'()*+,;=:@/", 0), 0u) << target;
  }
  EXPECT_TRUE(StoredRows().empty());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewInstallation(c.name);
    const std::size_t before = Targets().size();
    launch(c.key);
    // Nothing went out: no cut, moved or changed path reached the service.
    const auto targets = Targets();
    for (std::size_t i = before; i < targets.size(); ++i) ADD_FAILURE() << "sent to " << targets[i];
    // Failed, not dropped: every report is still stored, with its path as made.
    const std::string prefix = "/api/v1/" + c.key + "/";
    EXPECT_EQ(storedPaths(), (std::vector<std::string>{prefix + "pgr", prefix + "cpu", prefix + "ses", prefix + "apa",
                                                       prefix + "evt"}));
  }
}

}  // namespace
