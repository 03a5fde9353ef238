// What the benchmarks share: the app's folder, a report as the kit makes it,
// a steady clock and the median of paired ratios.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <TovelAnalyticsKit/TovelAPIRequestFactory.h>
#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>
#include <test_support/early_folders.h>
#include <test_support/support.h>

namespace bench_support {

// The benchmark's own folder (under TMPDIR), made before the kit loads: it
// holds the app container ("app"), the device folder ("device") and the
// bundle ("bundle") of the process, an app of the maker entitled to its
// shared keychain group. Each benchmark program includes this
// header from exactly one source file.
TEST_SUPPORT_EARLY_FOLDERS(TEST_SUPPORT_MAKER_APP_INFO_PLIST("com.tovelgames.bench", "1"))

struct BenchFolder {
  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline const BenchFolder& Folder() {
  static const BenchFolder folder{[] {
    const char* made = test_support::EarlyFolder();
    if (!made) throw std::runtime_error("the benchmark was started with folders of its own; unset PLATFORM_APP_CONTAINER");
    return std::string(made);
  }()};
  return folder;
}

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A host event's request as the factory builds it: level i of a game.
inline std::shared_ptr<TovelAPIRequest> MakeRequest(int i) {
  static auto stateStore = [] {
    auto store = std::make_shared<TovelAPIAppStateStore>();
    store->setAPIKey("bench-api-key");
    store->setRunMode(1);
    store->setSessionId("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    return store;
  }();
  static TovelAPIHTTPRequestFactory factory(stateStore);
  auto event = TovelAPICustomEvent::eventWithName(
      "level_complete", platform::Dictionary{{"level", i}, {"score", 1000 + i}, {"mode", "story"},
                                             {"coins", 25}, {"data", "{\"boss\":\"dragon\",\"time\":93}"}});
  return factory.createRequestForEndpoint(TovelAPIEndpointEVT, event);
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A start-up over a stored file: a new store over the file `name` and a
// request queue over the store, from their making until the queue has merged
// what the store restored (the queue then hands out its requests).
struct Restore {
  std::shared_ptr<TovelAPISQLiteAdaptor> store;
  std::shared_ptr<TovelAPIRequestQueue> queue;
  Clock::time_point started, merged;
  TovelAPIRequestList requests;  // as the queue handed them out
};

inline Restore RestoreUntilMerged(const std::string& name) {
  Restore restore;
  restore.started = Clock::now();
  restore.store = TovelAPISQLiteAdaptor::create(name);
  restore.queue = TovelAPIRequestQueue::initWithPersistanceAdaptor(restore.store);
  std::mutex mutex;
  std::condition_variable merged;
  bool done = false;
  restore.queue->getRequestsOnResponse([&](const TovelAPIRequestList& requests) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    restore.merged = now;
    restore.requests = requests;
    done = true;
    merged.notify_all();
  });
  std::unique_lock lock(mutex);
  merged.wait(lock, [&] { return done; });
  return restore;
}

// The main of a benchmark program that prints its own summary after the runs.
inline int RunBenchmarks(int argc, char** argv, void (*printSummary)()) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
