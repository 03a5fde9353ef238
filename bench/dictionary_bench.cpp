// Big dictionaries, at 10,000 and 100,000 keys: each cost should grow about
// linearly with the number of keys, so the second size costs about ten times
// the first (the "growth" column of the summary).
//
//   JSONRead/<keys>      platform::JSONObjectWithData of one JSON object with
//                        that many members
//   SendEvent/<keys>     TovelAPI::sendEvent with that many parameters, on the
//                        calling thread (the save runs on the store's db queue
//                        and is waited for afterwards, untimed)
//   RestoreRow/<keys>    the next launch's restore of such a stored report: a
//                        new store and request queue over a file holding that
//                        one row, until the queue has merged it
//
// Delivery stays off (no session, no enableNetwork), so reports only queue
// and are stored; the queue is emptied between runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <platform/foundation/json.h>

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>
#include <test_support/support.h>

#include "bench_support.h"

namespace {

using bench_support::Clock;
using bench_support::Seconds;

constexpr int kSmall = 10000;
constexpr int kLarge = 100000;

// A game's parameters of many keys: "key_<i>" to a number or a text.
platform::Dictionary ManyParameters(int keys) {
  platform::Dictionary parameters;
  for (int i = 0; i < keys; ++i) {
    const std::string key = "key_" + std::to_string(i);
    if (i % 2) parameters.setObject(i, key);
    else parameters.setObject("value " + std::to_string(i), key);
  }
  return parameters;
}

std::string ManyMembersJSON(int keys) {
  return *platform::JSONDataWithObject(platform::Value(ManyParameters(keys)));
}

void DrainStore(const std::shared_ptr<TovelAPISQLiteAdaptor>& store) {
  store->queue().waitUntilIdle();
  store->callbackQueue().waitUntilIdle();
}

void EmptyFacadeQueue() {
  DrainStore(TovelAPI::sharedInstance()->persistanceAdaptor());
  TovelAPI::clearAllEvents();
  TovelAPI::sharedInstance()->networkManager()->requestQueue()->setArray({});
}

// Seconds per run, by benchmark and key count, for the summary.
std::map<std::string, std::map<int, double>> results;

void Record(benchmark::State& state, const char* name, double seconds) {
  const int keys = static_cast<int>(state.range(0));
  results[name][keys] = seconds;
  state.counters["ns_per_key"] = 1e9 * seconds / keys;
}

void JSONRead(benchmark::State& state) {
  const std::string json = ManyMembersJSON(static_cast<int>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto parsed = platform::JSONObjectWithData(json);
    const double seconds = Seconds(start, Clock::now());
    if (!parsed || !parsed->asDictionary() || parsed->asDictionary()->size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the JSON object did not read back whole");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  Record(state, "JSON read", total / static_cast<double>(state.iterations()));
}

void SendEvent(benchmark::State& state) {
  TovelAPI::setAPIKey("bench-key", 1);
  const platform::Dictionary parameters = ManyParameters(static_cast<int>(state.range(0)));
  const auto queue = TovelAPI::sharedInstance()->networkManager()->requestQueue();
  double total = 0;
  for (auto _ : state) {
    EmptyFacadeQueue();
    const auto start = Clock::now();
    TovelAPI::sendEvent("level_complete", parameters);
    const double seconds = Seconds(start, Clock::now());
    const auto queued = queue->array();
    if (queued.size() != 1 || !queued.front()->parameters() ||
        queued.front()->parameters()->size() < parameters.size()) {
      state.SkipWithError("the report was not queued with every parameter");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  EmptyFacadeQueue();
  Record(state, "sendEvent", total / static_cast<double>(state.iterations()));
}

// A file in the app's Documents folder holding one stored report of that many
// parameters, saved through the store as the kit saves it.
std::string StoreOneRow(int keys) {
  const std::string name = "restore-" + std::to_string(keys) + ".db";
  std::filesystem::remove(test_support::DocumentsFile(name));
  auto store = TovelAPISQLiteAdaptor::create(name);
  auto request = TovelAPI::sharedInstance()->requestFactory()->createRequestForEndpoint(
      TovelAPIEndpointEVT, TovelAPICustomEvent::eventWithName("level_complete", ManyParameters(keys)));
  if (!request || !store->syncSaveObject(request)) return "";
  return name;
}

// From a new store over the file until the queue has merged what it restored.
double TimeRestore(const std::string& name, std::size_t& restoredKeys) {
  const bench_support::Restore restore = bench_support::RestoreUntilMerged(name);
  const auto& requests = restore.requests;
  restoredKeys = requests.size() == 1 && requests.front()->parameters() ? requests.front()->parameters()->size() : 0;
  DrainStore(restore.store);
  return Seconds(restore.started, restore.merged);
}

void RestoreRow(benchmark::State& state) {
  TovelAPI::setAPIKey("bench-key", 1);
  const int keys = static_cast<int>(state.range(0));
  const std::string name = StoreOneRow(keys);
  if (name.empty()) {
    state.SkipWithError("the row was not stored");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    std::size_t restoredKeys = 0;
    const double seconds = TimeRestore(name, restoredKeys);
    if (restoredKeys < static_cast<std::size_t>(keys)) {
      state.SkipWithError("the row was not restored with every parameter");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  Record(state, "restore of the row", total / static_cast<double>(state.iterations()));
}

void PrintSummary() {
  if (results.empty()) return;
  std::printf("\nBig dictionaries (mean of runs; linear growth is about %.0fx):\n", double(kLarge) / kSmall);
  std::printf("  %-20s %14s %14s %8s\n", "", "10,000 keys", "100,000 keys", "growth");
  for (const auto& [name, bySize] : results) {
    const auto small = bySize.find(kSmall), large = bySize.find(kLarge);
    if (small == bySize.end() || large == bySize.end()) continue;
    std::printf("  %-20s %11.2f ms %11.2f ms %7.1fx\n", name.c_str(), 1e3 * small->second, 1e3 * large->second,
                large->second / small->second);
  }
  std::fflush(stdout);
}

}  // namespace

BENCHMARK(JSONRead)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(SendEvent)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(RestoreRow)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) { return bench_support::RunBenchmarks(argc, argv, PrintSummary); }
