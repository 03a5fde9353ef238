// Delivery of queued reports to the local analytics service over HTTPS,
// against a bare libcurl loop.
//
//   DeliverySideBySide   1,000 reports queued (and stored) before the clock
//                        starts, then delivered by the network manager: from
//                        the delivery pass to the last outcome handled on the
//                        main thread, which includes building each call,
//                        the transfers one at a time over one kept-alive
//                        connection, the response handler and the removal
//                        from the queue. The tick and its 0.1 s gate are left
//                        out (the process clock is virtual). It takes turns
//                        with a bare libcurl loop that sends the same 1,000
//                        GETs, with the same header lines and the same
//                        trusted certificates, over one kept-alive
//                        connection of its own.
//
// Both sides talk to one service, which records every report in its log file
// as it does in the tests.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <platform/foundation/clock.h>
#include <platform/foundation/runloop.h>
#include <platform/net/http_client.h>

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <TovelAnalyticsKit/TovelAPINetworkManager.h>
#include <TovelAnalyticsKit/TovelAPIRequestFactory.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>
#include <test_support/analytics_service.h>
#include <test_support/support.h>

#include "bench_support.h"

namespace {

using bench_support::Clock;
using bench_support::Median;
using bench_support::Seconds;

constexpr int kReports = 1000;

using bench_support::Folder;


test_support::AnalyticsService& Service() {
  static std::unique_ptr<test_support::AnalyticsService> service = [] {
    test_support::TrustAnalyticsServiceCA(ANALYTICS_SERVICE_PATH);
    return std::make_unique<test_support::AnalyticsService>(ANALYTICS_SERVICE_PATH);
  }();
  return *service;
}

// Host events as the factory builds them, addressed to the service.
std::vector<std::shared_ptr<TovelAPIRequest>> MakeReports() {
  std::vector<std::shared_ptr<TovelAPIRequest>> reports;
  for (int i = 0; i < kReports; ++i) {
    auto request = bench_support::MakeRequest(i);
    request->setBaseURL(Service().baseURL());
    reports.push_back(std::move(request));
  }
  return reports;
}

class CountingDelegate : public TovelAPINetworkManagerDelegate {
 public:
  bool respondsToRequestDidReceiveResponseWithError() const override { return true; }
  void request(const std::shared_ptr<TovelAPIRequest>&, const platform::Value&,
               const std::shared_ptr<platform::Error>& error) override {
    ++outcomes;
    if (error) ++failures;
  }
  int outcomes = 0;
  int failures = 0;
};

// One round through the kit: a fresh store file, adaptor and manager.
double TimeKit(int round, benchmark::State& state) {
  const std::string name = "delivery-" + std::to_string(round) + ".sqlite";
  auto store = TovelAPISQLiteAdaptor::create(name);
  auto manager = TovelAPINetworkManager::initWithNetworkAdaptor(std::make_shared<TovelAPIHTTPNetworkAdaptor>(), store);
  auto delegate = std::make_shared<CountingDelegate>();
  manager->setDelegate(delegate);
  platform::RunLoop::main().runUntil([&] { return manager->requestQueue()->isCheckedPersistedRequests(); }, 30);
  for (auto& report : MakeReports()) manager->sendRequest(report);
  store->queue().waitUntilIdle();

  const auto start = Clock::now();
  manager->consumeRequests();
  platform::RunLoop::main().advance(TovelAPINetworkManager::kConsumeGate);
  platform::RunLoop::main().runUntil([&] { return delegate->outcomes == kReports; }, 120);
  const double seconds = Seconds(start, Clock::now());
  if (delegate->outcomes != kReports || delegate->failures != 0) state.SkipWithError("the kit lost reports");
  store->queue().waitUntilIdle();
  store->dropDatabase();
  return seconds;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The bare loop trusts what the kit's client trusts: the system's CA bundle
// and the service's CA, so both load the same certificates for their
// connection.
const std::string& TrustFile() {
  static const std::string path = [] {
    std::string combined = Folder() / "trust.pem";
    CURL* curl = curl_easy_init();
    char* system = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &system);
    std::string text = system ? test_support::ReadFile(system).value_or("") : "";
    curl_easy_cleanup(curl);
    test_support::WriteFile(combined, text + "\n" + test_support::ReadFile(Service().caFile()).value_or(""));
    return combined;
  }();
  return path;
}

// The same GETs through one curl handle, the URLs made beforehand.
double TimeBare(benchmark::State& state) {
  std::vector<std::string> urls;
  for (const auto& report : MakeReports()) {
    urls.push_back(*report->baseURL() + *report->path() + "/?" +
                   platform::QueryStringFromParameters(report->parameters().value_or(platform::Dictionary{})));
  }
  // The same header lines as the kit's calls carry.
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Accept-Language: " + platform::DefaultAcceptLanguage()).c_str());
  headers = curl_slist_append(headers, ("User-Agent: " + platform::DefaultUserAgent()).c_str());
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_CAINFO, TrustFile().c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  int failures = 0;
  const auto start = Clock::now();
  for (const auto& url : urls) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK) ++failures;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) ++failures;
  }
  const double seconds = Seconds(start, Clock::now());
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  if (failures) state.SkipWithError("the bare loop failed");
  return seconds;
}

void DeliverySideBySide(benchmark::State& state) {
  platform::clock::UseVirtualClock(1700000000);
  if (!Service().ok()) {
    state.SkipWithError("the analytics service did not start");
    return;
  }
  std::vector<double> ratios;
  double kitSeconds = 0, bareSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    // Which side goes first changes every round.
    double kit = 0, bare = 0;
    if (round % 2 == 0) {
      kit = TimeKit(round, state);
      bare = TimeBare(state);
    } else {
      bare = TimeBare(state);
      kit = TimeKit(round, state);
    }
    ++round;
    ratios.push_back(kit / bare);
    kitSeconds += kit;
    bareSeconds += bare;
    state.SetIterationTime(kit);
  }
  state.counters["kit_reports_per_s"] = kReports * round / kitSeconds;
  state.counters["bare_reports_per_s"] = kReports * round / bareSeconds;
  state.counters["kit_to_bare_median"] = Median(ratios);
}

}  // namespace

BENCHMARK(DeliverySideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

BENCHMARK_MAIN();
