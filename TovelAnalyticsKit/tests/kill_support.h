// What the tests and the soak that kill launches share: the seed of their
// random moments, a host-script launch killed with SIGKILL at a chosen
// moment, the service's settled report count, and the request file read as
// the next launch would find it.
//
//   const unsigned seed = KillTestSeed();          // KILL_TEST_SEED, else random
//   SCOPED_TRACE(SeedTrace(seed));
//   auto launch = LaunchAndKill(env, script, std::chrono::milliseconds(3), folder);
//   const std::size_t delivered = SettledReportCount(*service);
//   const auto rows = CommittedParameters(requestFile);
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <test_support/analytics_service.h>

namespace test_support {

// The variable that fixes the seed of a test's random moments.
inline constexpr char kKillTestSeedVariable[] = "KILL_TEST_SEED";

// The seed in the variable: nothing when it is unset or empty. A value that
// is not a decimal number of at most 32 bits throws std::invalid_argument, so
// that a mistyped seed never runs as a random one.
std::optional<unsigned> SeedFromEnvironment(const char* variable = kKillTestSeedVariable);
// The seed from the variable, else a random one.
unsigned KillTestSeed();
// The line a failure shows, telling how to run the same moments again.
std::string SeedTrace(unsigned seed);

struct KilledLaunch {
  bool killed = false;  // false when the launch had ended before the kill
  std::string out;      // everything it printed before it ended
  // For each line of `out`, how long before the kill it was read (zero for
  // those read only after it).
  std::vector<std::chrono::microseconds> lineAges;
};

// Runs tools/host-script on the script as one launch with the environment
// additions (NAME=VALUE), and kills it with SIGKILL `delay` after it printed
// its first line. Its script goes to a file in `folder`.
KilledLaunch LaunchAndKill(const std::vector<std::string>& environment, const std::string& script,
                           std::chrono::microseconds delay, const std::string& folder);

// The service may still be writing down a request whose sender was just
// killed: waits until its count stays the same for a while.
std::size_t SettledReportCount(const test_support::AnalyticsService& service);

// The query parameters of every row of the request file in row order, read
// as the next launch would find it: a connection that may write, so that a
// transaction left open by the killed process is rolled back first.
std::vector<nlohmann::json> CommittedParameters(const std::string& path);

}  // namespace test_support
