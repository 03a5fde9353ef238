/*
 * Runs host-script launches against a local analytics service and reads back what arrived and what
 * stayed stored. SetUp starts the service before writing the bundle, because the bundle carries
 * the service's port. Launches and RequestFile both build their paths from installation_, so a new
 * name moves them together, while bundle and received reports stay shared.
 */
#include "scenario_support.h"

#include <filesystem>

namespace test_support {

std::string ReceivedReport::param(const std::string& key) const {
  if (!params.contains(key)) return "";
  const auto& value = params.at(key);
  // Strings come back without JSON quotes, other values as JSON text: the number 40 gives "40".
  return value.is_string() ? value.get<std::string>() : value.dump();
}

void ScenarioTest::SetUp() {
  service_ = StartService();
  // A failure here ends SetUp before the bundle is written, and the test body is skipped.
  ASSERT_TRUE(service_->ok());
  // An app of the maker, whose test host is the service.
  WriteBundle(dir_ / "bundle", {{"CFBundleIdentifier", "com.example.game"},
                                {"CFBundleVersion", "7"},
                                {"TeamIdentifier", "Q3HXM5WN9B"},
                                {"keychain-access-groups", platform::Array{"Q3HXM5WN9B.SHARED"}},
                                {"TovelAPITestHost", "localhost:" + std::to_string(service_->port())}});
}

std::vector<std::string> ScenarioTest::LaunchEnvironment() const {
  return {"PLATFORM_APP_CONTAINER=" + (dir_ / installation_) + "/app", "PLATFORM_BUNDLE=" + (dir_ / "bundle"),
          "PLATFORM_DEVICE_HOME=" + (dir_ / installation_) + "/device",
          "PLATFORM_TRUST_ANCHORS=" + service_->caFile(), "PLATFORM_CLOCK=virtual"};
}

ProcessResult ScenarioTest::LaunchAnyExit(const std::string& script) { return RunHostScript(LaunchEnvironment(), script); }

ProcessResult ScenarioTest::Launch(const std::string& script) {
  auto result = LaunchAnyExit(script);
  // A nonzero exit fails the test but does not stop it; the caller still gets the result.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result;
}

std::vector<ReceivedReport> ScenarioTest::Reports(std::size_t from) const {
  std::vector<ReceivedReport> received;
  const auto reports = service_->reports();
  // With six reports, from = 4 gives the last two; from = 6 or more gives none.
  for (std::size_t i = from; i < reports.size(); ++i) received.push_back({reports[i]["code"], reports[i]["params"]});
  return received;
}

std::vector<std::string> ScenarioTest::ReceivedCodes(std::size_t from) const {
  std::vector<std::string> codes;
  for (const auto& report : Reports(from)) codes.push_back(report.code == "ses" ? "ses:" + report.state() : report.code);
  return codes;
}

std::string ScenarioTest::RequestFile() const {
  return dir_ / installation_ + "/app/Documents/tovelgameseventsdk.db";
}

std::vector<Row> ScenarioTest::StoredRows() const { return Rows(RequestFile()); }

}  // namespace test_support
