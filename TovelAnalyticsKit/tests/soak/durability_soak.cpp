// A soak of the kit's durability: launches of tools/host-script that report
// bursts of host events while delivering to the local service, each killed
// with SIGKILL at a random moment; every launch also delivers what the ones
// before it left stored; one last launch delivers the rest. It prints what
// went wrong, per kill and in all:
//   duplicates          deliveries of a report that had been delivered before
//   accepted, unstored  reports that sendEvent took, that were neither
//                       delivered nor in the request file after the kill
//   stored, lost        reports in the request file after a kill that were
//                       never delivered
// and fails when a kill caused more than one duplicate, or any stored report
// was lost, or an accepted report went unstored that had been taken longer
// before the kill than a save takes: only the save being written at the kill
// (one commit for every report handed over while the one before it was
// written, a millisecond or so) may be lost.
//
//   ./run soak                                  seed 20261231, 120 launches
//   KILL_TEST_SEED=7 SOAK_LAUNCHES=20 build/bin/durability-soak
//   SOAK_SAVE_WINDOW_MS   how long a save may take (default 25 ms)
//
// Not part of the test suite: it runs for minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../kill_support.h"
#include "../scenario_support.h"

namespace {

using test_support::ScenarioTest;
using Key = std::pair<int, int>;  // launch, sequence number

int Setting(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  return text && *text ? std::atoi(text) : fallback;
}

class DurabilitySoak : public ScenarioTest {};

TEST_F(DurabilitySoak, KilledLaunchesLoseNoReportAndRepeatAtMostOne) {
  const unsigned seed = test_support::SeedFromEnvironment().value_or(20261231u);
  SCOPED_TRACE(test_support::SeedTrace(seed));
  const int launches = Setting("SOAK_LAUNCHES", 120);
  const int eventsPerLaunch = Setting("SOAK_EVENTS", 100);
  const int maxDelayMs = Setting("SOAK_MAX_DELAY_MS", 250);
  const auto saveWindow = std::chrono::milliseconds(Setting("SOAK_SAVE_WINDOW_MS", 25));
  std::mt19937 random(seed);

  std::vector<int> accepted(launches + 1, 0);
  // How long before its kill each accepted report was taken, by launch.
  std::vector<std::vector<std::chrono::microseconds>> acceptedAge(launches + 1);
  std::vector<std::size_t> settled(launches + 1, 0);
  std::vector<std::set<Key>> stored(launches + 1);
  std::size_t mostStored = 0;
  int endedBeforeTheKill = 0;

  for (int launch = 1; launch <= launches; ++launch) {
    const std::string tag = std::to_string(launch);
    // Bursts of 1 to 40 events, each followed by a quarter to a whole second
    // on the clock (delivery ticks every second), and now and then a wait
    // until what went out is answered.
    std::string script = "set-api-key key-1 1\nstart-session\nprint sender-id\n";
    for (int seq = 1, burst = 0; seq <= eventsPerLaunch; ++burst) {
      const int size = std::uniform_int_distribution<int>(1, 40)(random);
      for (int i = 0; i < size && seq <= eventsPerLaunch; ++i, ++seq) {
        script += "send-event e round=" + tag + " seq=" + std::to_string(seq) + "\nprint queued\n";
      }
      const int quarters = std::uniform_int_distribution<int>(1, 4)(random);
      for (int q = 0; q < quarters; ++q) script += "advance 0.25\n";
      if (burst % 5 == 4) script += "run-until-idle\n";
    }
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxDelayMs * 1000)(random));
    const auto run = test_support::LaunchAndKill(LaunchEnvironment(), script, delay, dir_.path());
    if (!run.killed) ++endedBeforeTheKill;
    // Each "queued=" line follows an event that sendEvent took.
    std::size_t line = 0;
    for (std::size_t start = 0; start < run.out.size(); ++line) {
      const std::size_t end = std::min(run.out.find('\n', start), run.out.size());
      if (run.out.compare(start, 7, "queued=") == 0) {
        ++accepted[launch];
        acceptedAge[launch].push_back(line < run.lineAges.size() ? run.lineAges[line] : std::chrono::microseconds{0});
      }
      start = end + 1;
    }
    settled[launch] = test_support::SettledReportCount(*service_);
    for (const auto& parameters : test_support::CommittedParameters(RequestFile())) {
      if (!parameters.contains("round")) continue;
      stored[launch].insert({std::stoi(parameters.value("round", "0")), std::stoi(parameters.value("seq", "0"))});
    }
    mostStored = std::max(mostStored, stored[launch].size());
  }
  Launch("set-api-key key-1 1\nstart-session\nadvance 1.2\nrun-until-idle\n");
  ASSERT_TRUE(test_support::CommittedParameters(RequestFile()).empty()) << "the last launch delivered everything";

  // Every delivery of a host event, in the order the service took them.
  std::map<Key, std::vector<std::size_t>> deliveries;
  const auto reports = Reports();
  std::size_t delivered = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (reports[i].code != "evt" || !reports[i].has("round")) continue;
    deliveries[{std::stoi(reports[i].param("round")), std::stoi(reports[i].param("seq"))}].push_back(i);
    ++delivered;
  }
  // The kill after which a report that the service had taken went out again.
  const auto killAfter = [&](std::size_t index) {
    return static_cast<int>(std::upper_bound(settled.begin() + 1, settled.end(), index) - settled.begin());
  };
  std::vector<int> duplicates(launches + 2, 0), unstored(launches + 1, 0);
  int totalDuplicates = 0, totalUnstored = 0, storedLost = 0;
  std::chrono::microseconds oldestUnstored{0};
  for (const auto& [key, at] : deliveries) {
    for (std::size_t i = 1; i < at.size(); ++i) {
      ++duplicates[killAfter(at[i - 1])];
      ++totalDuplicates;
    }
  }
  for (int launch = 1; launch <= launches; ++launch) {
    int firstUnstored = 0;
    std::chrono::microseconds oldest{0};
    for (int seq = 1; seq <= accepted[launch]; ++seq) {
      const Key key{launch, seq};
      const auto found = deliveries.find(key);
      const bool deliveredBefore = found != deliveries.end() && found->second.front() < settled[launch];
      if (!deliveredBefore && !stored[launch].count(key)) {
        if (!firstUnstored) firstUnstored = seq;
        oldest = std::max(oldest, acceptedAge[launch][seq - 1]);
        ++unstored[launch];
        ++totalUnstored;
      }
    }
    oldestUnstored = std::max(oldestUnstored, oldest);
    if (unstored[launch] > 1) {
      std::printf("kill %d: %d of %d accepted reports never stored, from number %d on, the oldest taken %.2f ms "
                  "before the kill; %zu rows left by the launch before\n",
                  launch, unstored[launch], accepted[launch], firstUnstored, oldest.count() / 1000.0,
                  stored[launch - 1].size());
    }
  }
  std::set<Key> everStored;
  for (const auto& keys : stored) everStored.insert(keys.begin(), keys.end());
  for (const auto& key : everStored) storedLost += deliveries.count(key) ? 0 : 1;

  const int mostDuplicates = *std::max_element(duplicates.begin(), duplicates.end());
  const int mostUnstored = *std::max_element(unstored.begin(), unstored.end());
  int killsWithDuplicates = 0;
  for (int d : duplicates) killsWithDuplicates += d > 0 ? 1 : 0;
  std::printf(
      "seed %u, %d launches (%d ended before the kill), %zu deliveries of host events (%zu reports)\n"
      "duplicates: %d (%.2f %%), after %d kills, at most %d after one kill\n"
      "accepted but never stored: %d, at most %d in one kill, the oldest taken %.2f ms before its kill\n"
      "stored but lost: %d; at most %zu reports stored at a kill\n",
      seed, launches, endedBeforeTheKill, delivered, deliveries.size(), totalDuplicates,
      delivered ? 100.0 * totalDuplicates / static_cast<double>(delivered) : 0.0, killsWithDuplicates,
      mostDuplicates, totalUnstored, mostUnstored, oldestUnstored.count() / 1000.0, storedLost, mostStored);
  EXPECT_LE(mostDuplicates, 1);
  EXPECT_LE(oldestUnstored, saveWindow) << "a report waited longer than a save takes";
  EXPECT_EQ(storedLost, 0);
}

}  // namespace
