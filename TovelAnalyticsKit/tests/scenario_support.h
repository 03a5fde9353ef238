// Scenarios of the whole kit: each launch is a real tools/host-script process
// on one app folder, device folder and bundle, on a virtual clock, reporting
// to a local analytics service that the fixture runs.
//
//   Launch("set-api-key key-1 1\nstart-session\nadvance 0.2\nrun-until-idle\n");
//   EXPECT_EQ(ReceivedCodes(), (std::vector<std::string>{"pgr", "cpu", "ses", "apa"}));
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "network_test_support.h"
#include "test_support.h"

namespace test_support {

// A report as the service received it.
struct ReceivedReport {
  std::string code;
  nlohmann::json params;
  std::string param(const std::string& key) const;  // "" when absent
  bool has(const std::string& key) const { return params.contains(key); }
  std::string state() const { return param("state"); }
};

class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // One launch; fails the test unless it exits 0.
  ProcessResult Launch(const std::string& script);
  // One launch whose exit status the caller checks.
  ProcessResult LaunchAnyExit(const std::string& script);
  // What a launch of the current installation adds to this process's
  // environment (NAME=VALUE).
  std::vector<std::string> LaunchEnvironment() const;

  // Later launches use fresh app and device folders of that name: a new
  // installation on a new device, with the same bundle and service.
  void NewInstallation(const std::string& name) { installation_ = name; }

  // The reports received, in order, from the `from`-th on.
  std::vector<ReceivedReport> Reports(std::size_t from = 0) const;
  // Their endpoint codes; for "ses" the code and the state ("ses:1" ...
  // "ses:4").
  std::vector<std::string> ReceivedCodes(std::size_t from = 0) const;
  std::size_t ReceivedCount() const { return service_->reportCount(); }
  // The rows of the request file, in row order.
  std::vector<Row> StoredRows() const;
  std::string RequestFile() const;
  std::string LogFile() const { return service_->logFile(); }

  TempDir dir_;
  std::string installation_ = "first";
  std::unique_ptr<test_support::AnalyticsService> service_;
};

}  // namespace test_support
