#include "kill_support.h"

#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <test_support/support.h>

namespace test_support {

std::optional<unsigned> SeedFromEnvironment(const char* variable) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || value > 0xFFFFFFFFull) {
    throw std::invalid_argument(std::string(variable) + " is not a seed: \"" + text + "\"");
  }
  return static_cast<unsigned>(value);
}

unsigned KillTestSeed() {
  if (auto seed = SeedFromEnvironment()) return *seed;
  return std::random_device{}();
}

std::string SeedTrace(unsigned seed) {
  return "seed " + std::to_string(seed) + " (" + kKillTestSeedVariable + "=" + std::to_string(seed) +
         " runs the same moments again)";
}

KilledLaunch LaunchAndKill(const std::vector<std::string>& environment, const std::string& script,
                           std::chrono::microseconds delay, const std::string& folder) {
  KilledLaunch launch;
  const std::string scriptFile = folder + "/killed-launch.txt";
  std::ofstream(scriptFile) << script;
  test_support::Process process = test_support::Process::Start(
      HOST_SCRIPT_PATH, {scriptFile}, test_support::Process::Options().setEnvironment(environment));
  // Waits (bounded) for the first line, then for the delay while reading what
  // it prints line by line, so that the launch never blocks on a full pipe
  // and each line's moment is known.
  using Clock = std::chrono::steady_clock;
  const std::optional<std::string> first = process.readLine(std::chrono::seconds(10));
  EXPECT_TRUE(first) << "the launch printed nothing: " << process.err();
  std::vector<Clock::time_point> readAt;
  if (first) {
    launch.out = *first + "\n";
    readAt.push_back(Clock::now());
  }
  const Clock::time_point killAt = Clock::now() + delay;
  while (first) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(killAt - Clock::now());
    if (left.count() <= 0) break;
    const std::optional<std::string> line = process.readLine(left);
    if (!line) break;  // the delay is over, or the launch ended
    launch.out += *line + "\n";
    readAt.push_back(Clock::now());
  }
  process.wait(std::chrono::ceil<std::chrono::milliseconds>(std::max(killAt - Clock::now(), Clock::duration{})));
  process.kill();
  const Clock::time_point killed = Clock::now();
  for (const auto at : readAt) {
    launch.lineAges.push_back(std::chrono::duration_cast<std::chrono::microseconds>(killed - at));
  }
  // With what it printed before it died.
  launch.out += process.out();
  launch.lineAges.resize(static_cast<std::size_t>(std::count(launch.out.begin(), launch.out.end(), '\n')),
                         std::chrono::microseconds{0});
  launch.killed = process.signal() == SIGKILL;
  return launch;
}

std::size_t SettledReportCount(const test_support::AnalyticsService& service) {
  std::size_t count = service.reportCount();
  for (int quiet = 0; quiet < 4;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::size_t now = service.reportCount();
    quiet = now == count ? quiet + 1 : 0;
    count = now;
  }
  return count;
}

std::vector<nlohmann::json> CommittedParameters(const std::string& path) {
  std::vector<nlohmann::json> parameters;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return parameters;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* select = nullptr;
  int status = sqlite3_prepare_v2(db, "select DATA from TovelDB order by ID", -1, &select, nullptr);
  while (status == SQLITE_OK && (status = sqlite3_step(select)) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 0));
    const std::string data(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
    parameters.push_back(nlohmann::json::parse(data).value("parameters", nlohmann::json::object()));
    status = SQLITE_OK;
  }
  if (status != SQLITE_DONE) ADD_FAILURE() << "reading " << path << ": " << sqlite3_errmsg(db);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return parameters;
}

}  // namespace test_support
