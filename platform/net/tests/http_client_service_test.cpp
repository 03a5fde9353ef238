// The client against the local analytics service: real HTTPS on loopback,
// with a CA that the service makes for this test process.
#include <platform/net/http_client.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/device.h>
#include <test_support/analytics_service.h>

#include "client_test_support.h"

namespace platform {
namespace {

using net_test::Completions;
using test_support::AnalyticsService;

class HTTPClientServiceTest : public ::testing::Test {
 protected:
  // Before any client is made: a client reads its trust anchors when it is made.
  static void SetUpTestSuite() { test_support::TrustAnalyticsServiceCA(ANALYTICS_SERVICE_PATH); }

  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    client_ = std::make_unique<HTTPClient>();
  }

  std::string url(const std::string& code = "evt") const { return service_.baseURL() + "/api/v1/KEY/" + code + "/"; }

  // Runs the main loop until the service has received `count` requests.
  bool serviceReceived(std::size_t count) {
    return RunLoop::main().runUntil([&] { return service_.reportCount() >= count; }, 20);
  }

  AnalyticsService service_{ANALYTICS_SERVICE_PATH};
  std::unique_ptr<HTTPClient> client_;
  Completions completions_;
};

TEST_F(HTTPClientServiceTest, QueryGoesOutSortedAndEscaped) {
  const std::string base = url();
  struct Case {
    std::string url;
    std::optional<Dictionary> parameters;
    std::string target;
  } cases[] = {
      {base,
       Dictionary{{"ts", 1},
                  {"aid", "a b\u00E9+=\r\n/?"},
                  {"data", Dictionary{{"b", 2}, {"a", 1}}},
                  {"Zeta", Array{"x", "y"}},
                  {"device_id", Null{}}},
       "/api/v1/KEY/evt/?Zeta%5B%5D=x&Zeta%5B%5D=y&aid=a%20b%C3%A9%2B%3D%0D%0A/?&data%5Ba%5D=1&data%5Bb%5D=2&device_id&ts=1"},
      {base + "?k=v", Dictionary{{"a", 1}}, "/api/v1/KEY/evt/?k=v&a=1"},
      {base, Dictionary{}, "/api/v1/KEY/evt/?"},
      {base, std::nullopt, "/api/v1/KEY/evt/"},
      // As libcurl's parser reads the text: dot segments resolved, the rest
      // as written, the query before the fragment, which is never sent.
      {service_.baseURL() + "/api/v1/x/../K%zz{x}/evt/#part", Dictionary{{"a", 1}}, "/api/v1/K%zz{x}/evt/?a=1"},
  };
  for (const auto& c : cases) client_->dataTask("GET", c.url, c.parameters, completions_.next());
  ASSERT_TRUE(completions_.waitFor(std::size(cases)));
  const auto reports = service_.reports();
  ASSERT_EQ(reports.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(completions_[i].code(), 0) << cases[i].target;
    EXPECT_EQ(reports[i]["target"], cases[i].target);
  }
  EXPECT_EQ(reports[0]["params"]["aid"], "a b\u00E9+=\r\n/?");
  EXPECT_TRUE(reports[0]["params"]["device_id"].is_null());
  EXPECT_FALSE(reports[3].contains("query"));
}

TEST_F(HTTPClientServiceTest, SharedHeadersGoWithEveryLaterCallOverOneConnection) {
  client_->setValueForHTTPHeaderField("first", "X-Token");
  client_->dataTask("GET", url(), Dictionary{}, completions_.next());
  client_->setValueForHTTPHeaderField("second", "X-Other");
  client_->setValueForHTTPHeaderField("injected\r\nX-Evil: 1", "X-Token");  // refused: the old value stays
  client_->dataTask("GET", url(), Dictionary{}, completions_.next());
  ASSERT_TRUE(completions_.waitFor(2));
  const auto reports = service_.reports();
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& report : reports) {
    EXPECT_EQ(report["headers"]["X-Token"], "first");
    EXPECT_EQ(report["headers"]["User-Agent"], DefaultUserAgent());
    EXPECT_EQ(report["headers"]["Accept-Language"], DefaultAcceptLanguage());
    EXPECT_FALSE(report["headers"].contains("X-Evil"));
  }
  EXPECT_FALSE(reports[0]["headers"].contains("X-Other"));
  EXPECT_EQ(reports[1]["headers"]["X-Other"], "second");
  // The connection is kept alive from one call to the next.
  EXPECT_EQ(reports[0]["peer"], reports[1]["peer"]);
}

TEST_F(HTTPClientServiceTest, MethodsPutParametersInTheURLOrTheBody) {
  struct Case {
    std::string method;
    std::optional<std::string> contentType;  // a shared Content-Type, if any
    std::optional<Dictionary> parameters;
    std::string target;
    std::optional<std::string> body;
    std::optional<std::string> sentContentType;
  } cases[] = {
      {"POST", std::nullopt, Dictionary{{"b", "x y"}, {"a", 1}}, "/api/v1/KEY/evt/", "a=1&b=x%20y",
       "application/x-www-form-urlencoded"},
      {"POST", "application/json", Dictionary{{"a", 1}}, "/api/v1/KEY/evt/", "a=1", "application/json"},
      {"PUT", std::nullopt, Dictionary{{"a", 1}}, "/api/v1/KEY/evt/", "a=1", "application/x-www-form-urlencoded"},
      {"PATCH", std::nullopt, Dictionary{{"a", 1}}, "/api/v1/KEY/evt/", "a=1", "application/x-www-form-urlencoded"},
      {"DELETE", std::nullopt, Dictionary{{"a", 1}}, "/api/v1/KEY/evt/?a=1", std::nullopt, std::nullopt},
      {"HEAD", std::nullopt, Dictionary{{"a", 1}}, "/api/v1/KEY/evt/?a=1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    client_->setValueForHTTPHeaderField(c.contentType, "Content-Type");
    client_->dataTask(c.method, url(), c.parameters, completions_.next());
  }
  ASSERT_TRUE(completions_.waitFor(std::size(cases)));
  const auto reports = service_.reports();
  ASSERT_EQ(reports.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto& report = reports[i];
    SCOPED_TRACE(c.method);
    EXPECT_EQ(completions_[i].error, nullptr);
    EXPECT_EQ(report["method"], c.method);
    EXPECT_EQ(report["target"], c.target);
    if (c.body) {
      EXPECT_EQ(report.value("body", std::string("(none)")), *c.body);
    }
    if (c.sentContentType) {
      EXPECT_EQ(report["headers"]["Content-Type"], *c.sentContentType);
    }
    EXPECT_FALSE(report["headers"].contains("Expect"));
  }
  // A successful HEAD completes with neither a body nor an error.
  EXPECT_FALSE(completions_[5].body);
  EXPECT_EQ(completions_[5].error, nullptr);
  EXPECT_EQ(completions_[0].bodyText(), "{\"received\":1}");
}

TEST_F(HTTPClientServiceTest, StatusesOutside2xxFailAndCompletionsKeepTheirOrder) {
  struct Case {
    std::string command;
    std::int64_t code;
    long status;  // of a -1011 failure
    std::string body;
    std::string description;
  } cases[] = {
      // First, on a fresh connection: curl sends a request again, once, when a
      // reused connection closes without an answer.
      {"drop 1", URLErrorNetworkConnectionLost, 0, "", "The network connection was lost."},
      {"status 204 1", 0, 0, "", ""},
      {"status 404 1", URLErrorBadServerResponse, 404, "{\"status\":404}", "Request failed: not found (404)"},
      {"status 500 1", URLErrorBadServerResponse, 500, "{\"status\":500}",
       "Request failed: internal server error (500)"},
      {"status 302 1", URLErrorBadServerResponse, 302, "{\"status\":302}", "Request failed: found (302)"},
      {"reset", 0, 0, "{\"received\":6}", ""},
  };
  // All answers are queued first, so the calls can follow each other at once.
  for (const auto& c : cases) {
    if (c.command != "reset") service_.command(c.command);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) client_->dataTask("GET", url(), std::nullopt, completions_.next());
  ASSERT_TRUE(completions_.waitFor(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto& r = completions_[i];
    SCOPED_TRACE(c.command);
    EXPECT_EQ(completions_.order()[i], i);
    EXPECT_TRUE(r.onMainThread);
    EXPECT_EQ(r.code(), c.code);
    if (c.code == 0) {
      ASSERT_TRUE(r.body);
      EXPECT_EQ(r.bodyText(), c.body);
      continue;
    }
    EXPECT_FALSE(r.body);
    EXPECT_EQ(r.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(r.error->localizedDescription(), c.description);
    EXPECT_EQ(r.error->userInfo().objectForKey(NSErrorFailingURLStringKey), Value(url()));
    if (c.status != 0) {
      EXPECT_EQ(r.error->userInfo().objectForKey(HTTPStatusCodeErrorKey), Value(c.status));
      EXPECT_EQ(r.error->userInfo().objectForKey(HTTPResponseBodyErrorKey), Value(Data(c.body.begin(), c.body.end())));
    }
  }
  EXPECT_EQ(client_->operationCount(), 0u);
}

TEST_F(HTTPClientServiceTest, OnlyASuccessIsToldOnTheClientsThreadAheadOfItsCompletion) {
  service_.command("status 204 1");
  service_.command("status 500 1");
  service_.command("delay 30 1");
  std::mutex mutex;
  std::vector<std::size_t> succeeded;
  bool onMainThread = false;
  for (std::size_t i = 0; i < 3; ++i) {
    client_->dataTask("GET", url(), std::nullopt,
                      [&, i] {
                        std::lock_guard lock(mutex);
                        succeeded.push_back(i);
                        onMainThread = onMainThread || RunLoop::isMainThread();
                      },
                      completions_.next());
  }
  // The main loop does not run: the first two calls end meanwhile, and only
  // the success is told, while its completion still waits for the main thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (service_.reportCount() < 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(service_.reportCount(), 3u);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(succeeded, std::vector<std::size_t>{0});
    EXPECT_FALSE(onMainThread);
  }
  EXPECT_EQ(completions_.calls(), 0u);

  // A cancelled call is never told, nor is one that failed on its status.
  client_->cancelAllOperations();
  ASSERT_TRUE(completions_.waitFor(3));
  EXPECT_EQ(completions_[0].code(), 0);
  EXPECT_EQ(completions_[1].code(), URLErrorBadServerResponse);
  EXPECT_EQ(completions_[2].code(), URLErrorCancelled);
  std::lock_guard lock(mutex);
  EXPECT_EQ(succeeded, std::vector<std::size_t>{0});
}

// A cancel that comes once a call has its answer stops nothing: the service
// has taken the call, and reporting it as cancelled would have it sent again.
TEST_F(HTTPClientServiceTest, ACallThatHasItsAnswerKeepsItWhenCancelledAfter) {
  service_.command("status 201 1");
  client_->dataTask("GET", url(), std::nullopt, [&] { client_->cancelAllOperations(); }, completions_.next());
  client_->dataTask("GET", url(), std::nullopt, [] {}, completions_.next());
  ASSERT_TRUE(completions_.waitFor(2));
  EXPECT_EQ(completions_[0].code(), 0) << "answered before the cancel";
  EXPECT_EQ(completions_[1].code(), URLErrorCancelled) << "waiting when it came";
  EXPECT_EQ(service_.reportCount(), 1u);
}

TEST_F(HTTPClientServiceTest, EachCallKeepsTheTimeoutItWasBuiltWith) {
  // The short time-out leaves room for connecting on a loaded machine (or
  // under a sanitizer), so that each call reaches the service before it ends.
  service_.command("delay 3 2");
  client_->suspend();
  client_->setTimeoutInterval(1.5);
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  client_->setTimeoutInterval(30);
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  client_->resume();
  ASSERT_TRUE(completions_.waitFor(3));
  EXPECT_EQ(completions_[0].code(), URLErrorTimedOut);
  EXPECT_EQ(completions_[0].error->localizedDescription(), "The request timed out.");
  EXPECT_EQ(completions_[1].code(), URLErrorTimedOut);
  EXPECT_EQ(completions_[2].code(), 0);
  EXPECT_EQ(completions_[2].bodyText(), "{\"received\":3}");
}

TEST_F(HTTPClientServiceTest, CancellingStopsARunningTransferAtOnce) {
  // The answer would come long after the bound of the wait below.
  service_.command("delay 30 1");
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  ASSERT_TRUE(serviceReceived(1));
  EXPECT_EQ(client_->operationCount(), 1u);
  // A running call keeps the client busy also while its queue is held back.
  client_->suspend();
  EXPECT_TRUE(client_->isBusy());
  client_->resume();
  client_->cancelAllOperations();
  ASSERT_TRUE(completions_.waitFor(1, 10));
  EXPECT_EQ(completions_[0].code(), URLErrorCancelled);
  EXPECT_EQ(completions_[0].error->localizedDescription(), "cancelled");
  EXPECT_EQ(client_->operationCount(), 0u);
  EXPECT_FALSE(client_->isBusy());

  // The client goes on with the next call.
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  ASSERT_TRUE(completions_.waitFor(2));
  EXPECT_EQ(completions_[1].code(), 0);
}

TEST_F(HTTPClientServiceTest, DestroyingTheClientInsideACompletionStopsTheRunningCallAndCancelsTheRest) {
  // The second request's answer would come long after the bound of the wait.
  service_.command("status 204 1");
  service_.command("delay 30 1");
  auto first = completions_.next();
  client_->dataTask("GET", url(), std::nullopt, [&, first](std::optional<Data> body, std::shared_ptr<Error> error) {
    first(std::move(body), std::move(error));
    // The second call is on the wire by now, or about to be.
    ASSERT_TRUE(serviceReceived(2));
    client_.reset();
  });
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  ASSERT_TRUE(completions_.waitFor(3, 10));
  EXPECT_FALSE(client_);
  EXPECT_EQ(completions_[0].code(), 0);
  EXPECT_EQ(completions_[1].code(), URLErrorCancelled);
  EXPECT_EQ(completions_[2].code(), URLErrorCancelled);
  EXPECT_EQ(completions_.order(), (std::vector<std::size_t>{0, 1, 2}));
  // Nothing arrives twice.
  RunLoop::main().runOnce();
  EXPECT_EQ(completions_.calls(), 3u);
  EXPECT_EQ(service_.reportCount(), 2u);
}

TEST_F(HTTPClientServiceTest, CancelledWaitingCallsReportOnlyAfterResume) {
  client_->suspend();
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  client_->dataTask("POST", url(), Dictionary{{"a", 1}}, completions_.next());
  client_->cancelAllOperations();
  EXPECT_EQ(client_->operationCount(), 2u);
  // Nothing may arrive while the queue is held back.
  EXPECT_FALSE(RunLoop::main().runUntil([&] { return completions_.calls() > 0; }, 0.5));
  EXPECT_EQ(client_->operationCount(), 2u);
  EXPECT_FALSE(client_->isBusy()) << "calls held back wait for resume()";

  // A call queued after the cancellation is not cancelled.
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  client_->resume();
  ASSERT_TRUE(completions_.waitFor(3));
  EXPECT_EQ(completions_[0].code(), URLErrorCancelled);
  EXPECT_EQ(completions_[1].code(), URLErrorCancelled);
  EXPECT_EQ(completions_[2].code(), 0);
  EXPECT_EQ(completions_.order(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(client_->operationCount(), 0u);
  EXPECT_EQ(service_.reportCount(), 1u);  // only the call made after the cancellation
}

TEST_F(HTTPClientServiceTest, OfflineCallsSendNothing) {
  Device::current().setFact("NetworkReachable", false);
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  ASSERT_TRUE(completions_.waitFor(1));
  Device::current().setFact("NetworkReachable", Value());
  client_->dataTask("GET", url(), std::nullopt, completions_.next());
  ASSERT_TRUE(completions_.waitFor(2));
  EXPECT_EQ(completions_[0].code(), URLErrorNotConnectedToInternet);
  EXPECT_EQ(completions_[1].code(), 0);
  EXPECT_EQ(service_.reportCount(), 1u);
}

TEST_F(HTTPClientServiceTest, CallsFromManyThreadsEachCompleteOnce) {
  constexpr int kThreads = 4, kCallsPerThread = 5;
  // Completions are made here, on the main thread, where they also run.
  std::vector<HTTPClient::Completion> handlers;
  for (int i = 0; i < kThreads * kCallsPerThread; ++i) handlers.push_back(completions_.next());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        client_->setValueForHTTPHeaderField("thread-" + std::to_string(t), "X-Thread");
        client_->dataTask("GET", url(), Dictionary{{"t", t}, {"i", i}}, handlers[t * kCallsPerThread + i]);
        (void)client_->operationCount();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(completions_.waitFor(handlers.size()));
  EXPECT_EQ(completions_.calls(), handlers.size());
  for (std::size_t i = 0; i < handlers.size(); ++i) EXPECT_EQ(completions_[i].code(), 0);
  // Each thread's calls reach the service in the order that thread made them.
  std::vector<int> next(kThreads, 0);
  for (const auto& report : service_.reports()) {
    const int t = std::stoi(report["params"]["t"].get<std::string>());
    EXPECT_EQ(std::stoi(report["params"]["i"].get<std::string>()), next[t]++);
  }
}

// Server trust: only a chain to a trusted CA, for the host called, passes.
TEST(HTTPClientTrustTest, RefusesCertificatesThatDoNotVerify) {
  const std::string ca = test_support::TrustAnalyticsServiceCA(ANALYTICS_SERVICE_PATH);
  struct Case {
    std::string certKind;
    bool trustCA;
    bool localhost;
    std::int64_t code;
  } cases[] = {
      {"ca", true, true, 0},
      {"self-signed", true, false, URLErrorServerCertificateUntrusted},
      {"wrong-host", true, false, URLErrorServerCertificateUntrusted},
      {"ca", false, false, URLErrorServerCertificateUntrusted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certKind + (c.trustCA ? "" : ", CA not trusted"));
    AnalyticsService service(ANALYTICS_SERVICE_PATH, AnalyticsService::Options{c.certKind, {}});
    ASSERT_TRUE(service.ok());
    // An anchor file that cannot be read adds nothing to the system's CAs.
    ::setenv("PLATFORM_TRUST_ANCHORS", c.trustCA ? ca.c_str() : "/nonexistent/anchors.pem", 1);
    HTTPClient client;
    ::setenv("PLATFORM_TRUST_ANCHORS", ca.c_str(), 1);
    Completions completions;
    client.dataTask("GET", (c.localhost ? service.localhostURL() : service.baseURL()) + "/api/v1/KEY/evt/",
                    std::nullopt, completions.next());
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_EQ(completions[0].code(), c.code);
    EXPECT_EQ(service.reportCount(), c.code == 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace platform
