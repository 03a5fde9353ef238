// Sessions, heartbeats and the application life cycle, end to end: host-script
// launches on a virtual clock, the real request file, the local service.
#include <gtest/gtest.h>

#include "scenario_support.h"

namespace {

using testing_support::ScenarioTest;
using Codes = std::vector<std::string>;

class SessionScenarios : public ScenarioTest {};

TEST_F(SessionScenarios, FirstStartOnAFreshInstallation) {
  Launch("set-api-key key-1 1\nstart-session\nadvance 0.2\nrun-until-idle\n");
  EXPECT_EQ(ReceivedCodes(), (Codes{"pgr", "cpu", "ses:1", "apa"}));
}

}  // namespace
