// The report step as the host meets it: what one TovelAPI::sendEvent with
// five parameters costs the calling thread, against building the query text
// of the same report alone.
//
//   ReportStepSideBySide   per round, a batch of host events through the
//                          facade (event record, request factory with its
//                          keychain lookup of the device id, network manager,
//                          request queue, hand-over of the save to the db
//                          queue), taking turns with the same number of
//                          platform::QueryStringFromParameters calls over the
//                          parameters the factory gives such a report. Only
//                          the calling thread's wall time is counted: the
//                          saves run on the store's db queue at the same
//                          time and are waited for after the batch, untimed.
//                          After the rounds, the step's parts are timed
//                          alone the same way: the keychain lookup of the
//                          device id, the factory (record and request,
//                          lookup included) and the network manager's
//                          sendRequest of ready requests.
//
// Delivery stays off (no session, no enableNetwork), so reports only queue
// and are stored. Between rounds the store is drained and emptied and the
// in-memory queue cleared, so every batch starts alike and stays below the
// queue's limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <platform/net/http_client.h>

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>

#include "bench_support.h"

namespace {

using bench_support::Clock;
using bench_support::Median;
using bench_support::Seconds;

constexpr int kCallsPerBatch = 200;
constexpr int kRounds = 40;

const std::string kEventName = "level_complete";

const platform::Dictionary& EventParameters() {
  static const platform::Dictionary params{{"level", 7},
                                           {"score", 1007},
                                           {"mode", "story"},
                                           {"coins", 25},
                                           {"data", "{\"boss\":\"dragon\",\"time\":93}"}};
  return params;
}

// Waits until the saves handed to the db queue have run; the restore of the
// start-up fetch (a callback queue task) is waited for too.
void DrainStore() {
  const auto& store = TovelAPI::sharedInstance()->persistanceAdaptor();
  store->queue().waitUntilIdle();
  store->callbackQueue().waitUntilIdle();
}

// Every round starts from an empty file and an empty queue.
void ResetQueue() {
  DrainStore();
  TovelAPI::clearAllEvents();
  TovelAPI::sharedInstance()->networkManager()->requestQueue()->setArray({});
}

std::size_t QueuedCount() { return TovelAPI::sharedInstance()->networkManager()->requestQueue()->array().size(); }

double TimeKitBatch() {
  const auto& params = EventParameters();
  const auto start = Clock::now();
  for (int i = 0; i < kCallsPerBatch; ++i) TovelAPI::sendEvent(kEventName, params);
  const double seconds = Seconds(start, Clock::now());
  DrainStore();
  return seconds;
}

double TimeQueryBatch(const platform::Dictionary& parameters) {
  const auto start = Clock::now();
  for (int i = 0; i < kCallsPerBatch; ++i) {
    std::string query = platform::QueryStringFromParameters(parameters);
    benchmark::DoNotOptimize(query);
  }
  return Seconds(start, Clock::now());
}

// The parameters of such a report exactly as the facade's own factory makes
// them (sender id, library version, device id, time, name, the host's five).
std::optional<platform::Dictionary> FactoryParameters() {
  const auto api = TovelAPI::sharedInstance();
  auto request = api->requestFactory()->createRequestForEndpoint(
      TovelAPIEndpointEVT, TovelAPICustomEvent::eventWithName(kEventName, EventParameters()));
  if (!request) return std::nullopt;
  return request->parameters();
}

// The parts of the step, each over a batch of its own; medians of rounds.
struct Parts {
  double keychainMicros = 0, factoryMicros = 0, sendRequestMicros = 0;
};

constexpr int kPartRounds = 10;

Parts TimeParts() {
  const auto api = TovelAPI::sharedInstance();
  std::vector<double> keychain, factory, send;
  for (int round = 0; round < kPartRounds; ++round) {
    ResetQueue();
    auto start = Clock::now();
    for (int i = 0; i < kCallsPerBatch; ++i) {
      auto identifier = TovelAPIDevice::deviceIdentifierInKeyChain();
      benchmark::DoNotOptimize(identifier);
    }
    keychain.push_back(Seconds(start, Clock::now()));

    std::vector<std::shared_ptr<TovelAPIRequest>> requests;
    requests.reserve(kCallsPerBatch);
    start = Clock::now();
    for (int i = 0; i < kCallsPerBatch; ++i) {
      requests.push_back(api->requestFactory()->createRequestForEndpoint(
          TovelAPIEndpointEVT, TovelAPICustomEvent::eventWithName(kEventName, EventParameters())));
    }
    factory.push_back(Seconds(start, Clock::now()));

    start = Clock::now();
    for (const auto& request : requests) api->networkManager()->sendRequest(request);
    send.push_back(Seconds(start, Clock::now()));
    DrainStore();
  }
  ResetQueue();
  const double toMicrosPerCall = 1e6 / kCallsPerBatch;
  return {Median(keychain) * toMicrosPerCall, Median(factory) * toMicrosPerCall, Median(send) * toMicrosPerCall};
}

struct Summary {
  bool ran = false;
  double kitMicros = 0, queryMicros = 0;
  double ratioMedian = 0, ratioMin = 0, ratioMax = 0, ratioLowQuartile = 0, ratioHighQuartile = 0;
  std::size_t parameterCount = 0, queryBytes = 0;
  Parts parts;
};
Summary summary;

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

void ReportStepSideBySide(benchmark::State& state) {
  TovelAPI::setAPIKey("bench-key", 1);
  const auto queue = TovelAPI::sharedInstance()->networkManager()->requestQueue();
  // The restore of the (empty) file is merged before anything is timed.
  DrainStore();
  if (!queue->isCheckedPersistedRequests()) {
    state.SkipWithError("the request queue did not restore");
    return;
  }
  const auto parameters = FactoryParameters();
  if (!parameters) {
    state.SkipWithError("the factory refused the report");
    return;
  }
  // The first keychain lookup (for the parameters above) wrote the device
  // id; one untimed round more warms both sides.
  ResetQueue();
  TimeKitBatch();
  TimeQueryBatch(*parameters);

  std::vector<double> ratios, kitBatches, queryBatches;
  int round = 0;
  for (auto _ : state) {
    ResetQueue();
    // Which side goes first changes every round.
    double kit = 0, query = 0;
    if (round % 2 == 0) {
      kit = TimeKitBatch();
      query = TimeQueryBatch(*parameters);
    } else {
      query = TimeQueryBatch(*parameters);
      kit = TimeKitBatch();
    }
    if (QueuedCount() != kCallsPerBatch) {
      state.SkipWithError("the kit did not queue every report");
      break;
    }
    ++round;
    ratios.push_back(kit / query);
    kitBatches.push_back(kit);
    queryBatches.push_back(query);
    state.SetIterationTime(kit);
  }
  if (ratios.size() != static_cast<std::size_t>(kRounds)) return;
  summary.parts = TimeParts();

  const double toMicrosPerCall = 1e6 / kCallsPerBatch;
  summary.ran = true;
  summary.kitMicros = Median(kitBatches) * toMicrosPerCall;
  summary.queryMicros = Median(queryBatches) * toMicrosPerCall;
  summary.ratioMedian = Median(ratios);
  summary.ratioMin = *std::min_element(ratios.begin(), ratios.end());
  summary.ratioMax = *std::max_element(ratios.begin(), ratios.end());
  summary.ratioLowQuartile = Quantile(ratios, 0.25);
  summary.ratioHighQuartile = Quantile(ratios, 0.75);
  summary.parameterCount = parameters->size();
  summary.queryBytes = platform::QueryStringFromParameters(*parameters).size();

  state.counters["kit_us_per_call"] = summary.kitMicros;
  state.counters["query_us_per_call"] = summary.queryMicros;
  state.counters["kit_to_query_median"] = summary.ratioMedian;
  state.SetLabel(std::to_string(kCallsPerBatch) + " calls per batch");
}

void PrintSummary() {
  if (!summary.ran) return;
  std::printf(
      "\nReport step, host thread, %d rounds of %d calls (median of rounds):\n"
      "  TovelAPI::sendEvent, 5 parameters     %8.2f us per call\n"
      "  QueryStringFromParameters alone       %8.2f us per call  (%zu parameters, %zu bytes)\n"
      "  sendEvent / query, paired per round   median %.1fx, quartiles %.1fx to %.1fx, range %.1fx to %.1fx\n"
      "  The store's SQLite saves run on its db queue while the batch runs and are not counted.\n"
      "Its parts alone (%d rounds):\n"
      "  keychain lookup of the device id      %8.2f us per call\n"
      "  factory: record and request           %8.2f us per call  (lookup included)\n"
      "  network manager sendRequest           %8.2f us per call  (queue, hand-over to the db queue)\n",
      kRounds, kCallsPerBatch, summary.kitMicros, summary.queryMicros, summary.parameterCount, summary.queryBytes,
      summary.ratioMedian, summary.ratioLowQuartile, summary.ratioHighQuartile, summary.ratioMin, summary.ratioMax, kPartRounds,
      summary.parts.keychainMicros, summary.parts.factoryMicros, summary.parts.sendRequestMicros);
  std::fflush(stdout);
}

}  // namespace

BENCHMARK(ReportStepSideBySide)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kRounds);

int main(int argc, char** argv) { return bench_support::RunBenchmarks(argc, argv, PrintSummary); }
