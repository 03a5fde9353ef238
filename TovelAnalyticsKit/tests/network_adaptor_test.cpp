// The HTTP adaptor against the local analytics service over TLS: how a
// request becomes a call, which settings stay for later calls, and what the
// handler receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <platform/foundation/runloop.h>

#include "network_test_support.h"
#include "test_support.h"

namespace {

using test_support::RunMainUntil;
using test_support::ServiceReport;

// The called flag tells a handler that ran with neither response nor error, as after a HEAD, apart
// from one that never ran.
struct Answer {
  bool called = false;
  platform::Value response;
  std::shared_ptr<platform::Error> error;
};

// Each test gets a new service and a new adaptor, because the adaptor keeps headers and timeouts
// between calls and the service keeps its reports; sharing either would let one test change the
// counts of the next.
class HTTPAdaptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ProcessAppContainer();
    service = test_support::StartService();
    ASSERT_TRUE(service->ok());
    adaptor = std::make_shared<TovelAPIHTTPNetworkAdaptor>();
  }

  // Sends the request and waits for its answer.
  Answer Send(const TovelAPIRequest& request) {
    // The handler holds its own share of the answer, so one that comes after the wait has given up
    // still writes to a live object.
    auto answer = std::make_shared<Answer>();
    adaptor->sendRequest(request, [answer](const platform::Value& response, const std::shared_ptr<platform::Error>& error) {
      EXPECT_TRUE(platform::RunLoop::isMainThread());
      EXPECT_FALSE(answer->called) << "handler called twice";
      answer->called = true;
      answer->response = response;
      answer->error = error;
    });
    // A fatal assertion cannot be used in a function that returns a value, so after a timeout the
    // test goes on with an Answer whose called is still false.
    EXPECT_TRUE(RunMainUntil([&] { return answer->called; })) << "no answer";
    return *answer;
  }

  // Gives an empty string when the service has no report yet, since back() must not be called on
  // an empty list.
  std::string LastTarget() {
    auto reports = service->reports();
    return reports.empty() ? std::string() : reports.back()["target"].get<std::string>();
  }

  std::unique_ptr<test_support::AnalyticsService> service;
  std::shared_ptr<TovelAPIHTTPNetworkAdaptor> adaptor;
};

TEST_F(HTTPAdaptorTest, PathGetsOneFinalSlashAndAnEmptyPathGivesTheBaseAlone) {
  struct Case {
    std::optional<std::string> path;
    std::string target;
  } cases[] = {
      {"/api/v1/KEY/evt", "/api/v1/KEY/evt/?a=1"},
      {"/api/v1/KEY/evt/", "/api/v1/KEY/evt/?a=1"},
      {"", "/?a=1"},
      {std::nullopt, "/?a=1"},
      {"(null)", "/?a=1"},
  };
  for (const auto& c : cases) {
    // The report brings the base URL and the query a=1; its path is then replaced by that of the
    // row, so the targets differ in the path part alone.
    auto request = ServiceReport(*service, "evt", {{"a", 1}});
    request->setPath(c.path);
    Send(*request);
    EXPECT_EQ(LastTarget(), c.target) << c.path.value_or("nothing");
  }
}

TEST_F(HTTPAdaptorTest, SuccessHandsBackTheBodyBytesAndNoError) {
  auto answer = Send(*ServiceReport(*service, "evt", {{"ts", 1700000000}}));
  ASSERT_EQ(answer.error, nullptr);
  ASSERT_TRUE(answer.response.isData());
  const auto& body = *answer.response.asData();
  EXPECT_EQ(std::string(body.begin(), body.end()), R"({"received":1})");
  EXPECT_EQ(LastTarget(), "/api/v1/KEY/evt/?ts=1700000000");
}

TEST_F(HTTPAdaptorTest, StatusesOutside200To299FailWithBadServerResponse) {
  struct Case {
    int status;
    bool succeeds;
  } cases[] = {{204, true}, {299, true}, {404, false}, {500, false}, {302, false}};
  for (const auto& c : cases) {
    // The final 1 limits the status to one call, so a row does not change the answer of the next.
    service->command("status " + std::to_string(c.status) + " 1");
    auto answer = Send(*ServiceReport(*service, "evt"));
    if (c.succeeds) {
      EXPECT_EQ(answer.error, nullptr) << c.status;
      EXPECT_TRUE(answer.response.isData()) << c.status;
    } else {
      ASSERT_NE(answer.error, nullptr) << c.status;
      EXPECT_EQ(answer.error->domain(), platform::NSURLErrorDomain);
      EXPECT_EQ(answer.error->code(), -1011) << c.status;
      EXPECT_TRUE(answer.response.isNothing()) << c.status;
    }
  }
  // A success without a body still hands over data of length zero. That differs from HEAD, where
  // the response is nothing.
  service->command("status 204 1");
  auto empty = Send(*ServiceReport(*service, "evt"));
  ASSERT_TRUE(empty.response.isData());
  EXPECT_TRUE(empty.response.asData()->empty());
}

TEST_F(HTTPAdaptorTest, SuccessfulHeadGivesNeitherResponseNorError) {
  auto request = ServiceReport(*service, "evt", {{"a", 1}});
  request->setHTTPMethod(TovelAPIHTTPMethodHEAD);
  auto answer = Send(*request);
  EXPECT_TRUE(answer.called);
  EXPECT_TRUE(answer.response.isNothing());
  EXPECT_EQ(answer.error, nullptr);
  EXPECT_EQ(service->reports().back()["method"], "HEAD");
}

TEST_F(HTTPAdaptorTest, RequestsThatCannotBeBuiltSendNothingButKeepTheirSettings) {
  struct Case {
    std::string name;
    std::optional<std::string> baseURL;
    std::int64_t method;
  };
  const std::string base = service->baseURL();
  // The first three rows spoil the base URL and keep a working method; the last three do the
  // reverse. Each row thus has a single reason to be refused.
  const Case cases[] = {
      {"empty base", "", TovelAPIHTTPMethodGET},
      {"no base", std::nullopt, TovelAPIHTTPMethodGET},
      {"null base", "<null>", TovelAPIHTTPMethodGET},
      {"method 6", base, 6},
      {"method 7", base, 7},
      {"method -1", base, -1},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto request = ServiceReport(*service, "evt");
    request->setBaseURL(c.baseURL);
    request->setHTTPMethod(c.method);
    // The header name differs by row, X-Case-0 to X-Case-5, because headers stay on the adaptor:
    // with a shared name, a value left by an earlier row could be mistaken for this one.
    const std::string header = "X-Case-" + std::to_string(n++);
    request->setHTTPHeaders(platform::Dictionary{{header, c.name}});
    bool called = false;
    // Send is not used here, as it would wait for an answer that a refused request does not give.
    adaptor->sendRequest(*request, [&](const platform::Value&, const std::shared_ptr<platform::Error>&) { called = true; });
    EXPECT_EQ(adaptor->requestCount(), 0u) << c.name;
    // The header is found although no call was made, so settings are taken over before the request
    // is refused.
    EXPECT_EQ(adaptor->requestManager()->valueForHTTPHeaderField(header), c.name);
    // A call sent afterwards runs to its end first, so any answer of the
    // refused request would have come by then.
    Send(*ServiceReport(*service, "evt"));
    EXPECT_FALSE(called) << c.name;
  }
  // The six reports are those of the follow-up calls, one for each row; a refused request that got
  // out would make it more.
  EXPECT_EQ(service->reportCount(), std::size(cases));
}

TEST_F(HTTPAdaptorTest, APIKeyThatAPathCannotCarryFailsTheCall) {
  // Some keys hold characters a path cannot carry as they are, others would end the path early or
  // change its segments. K%41 is refused too, although %41 is a well-formed escape.
  for (const char* key : {"KEY WITH SPACE", "ключ", "K%ZZ", "K%41", "K\r\nX-Injected: 1", "K#7", "K?x=1", "a/b",
                          "../../x", ".", "..", "a{b}"}) {
    auto request = ServiceReport(*service, "evt");
    request->setPath(std::string("/api/v1/") + key + "/evt");
    // Unlike a request without a usable base or method, this one does answer its handler, with the
    // bad URL code -1000, so waiting in Send is right.
    auto answer = Send(*request);
    ASSERT_NE(answer.error, nullptr) << key;
    EXPECT_EQ(answer.error->code(), -1000) << key;
    EXPECT_TRUE(answer.response.isNothing());
  }
  EXPECT_EQ(service->reportCount(), 0u);
}

TEST_F(HTTPAdaptorTest, HeadersStayForLaterCallsAndKeysThatAreNotTextAreSkipped) {
  auto first = ServiceReport(*service, "evt");
  // The number 7 as a key drops its whole entry, while the number 12 as a value is sent as the
  // text "12".
  first->setHTTPHeaders(platform::Dictionary{{"X-Game", "tovel"}, {7, "seven"}, {"X-Level", 12}});
  Send(*first);
  Send(*ServiceReport(*service, "evt"));

  auto reports = service->reports();
  ASSERT_EQ(reports.size(), 2u);
  // The second request set no headers itself, so finding X-Game and X-Level in its report shows
  // that the adaptor kept them.
  for (const auto& report : reports) {
    const auto& headers = report["headers"];
    EXPECT_EQ(headers.value("X-Game", ""), "tovel");
    EXPECT_EQ(headers.value("X-Level", ""), "12");
    EXPECT_FALSE(headers.contains("7"));
    EXPECT_TRUE(headers.contains("User-Agent"));
    EXPECT_TRUE(headers.contains("Accept-Language"));
  }
  // Both calls went over one kept-alive connection.
  EXPECT_EQ(reports[0]["peer"], reports[1]["peer"]);
}

TEST_F(HTTPAdaptorTest, TimeoutAboveZeroStaysForLaterCallsAndCachePolicyFollowsEachRequest) {
  auto first = ServiceReport(*service, "evt");
  first->setTimeoutInterval(10.0);
  first->setCachePolicy(1);
  Send(*first);
  EXPECT_DOUBLE_EQ(adaptor->requestManager()->timeoutInterval(), 10.0);
  EXPECT_EQ(adaptor->requestManager()->cachePolicy(), 1u);

  // Zero and negative timeouts mean "keep the last one", so 10.0 remains. For the cache policy
  // zero is a value like any other and replaces the 1.
  for (double keeps : {0.0, -3.0}) {
    auto next = ServiceReport(*service, "evt");
    next->setTimeoutInterval(keeps);
    next->setCachePolicy(0);
    Send(*next);
    EXPECT_DOUBLE_EQ(adaptor->requestManager()->timeoutInterval(), 10.0) << keeps;
    EXPECT_EQ(adaptor->requestManager()->cachePolicy(), 0u);
  }

  // The kept timeout is the one a later call really runs with.
  auto slow = ServiceReport(*service, "evt");
  // This call is answered normally and serves to lower the kept timeout from 10 to 0.5 seconds.
  slow->setTimeoutInterval(0.5);
  Send(*slow);
  // Three seconds lie between the two timeouts: under 0.5 the call ends with -1001, under the
  // earlier 10 it would have succeeded.
  service->command("delay 3 1");
  auto timed = ServiceReport(*service, "evt");
  timed->setTimeoutInterval(0);
  auto answer = Send(*timed);
  ASSERT_NE(answer.error, nullptr);
  EXPECT_EQ(answer.error->code(), -1001);
}

TEST_F(HTTPAdaptorTest, SuspendHoldsCallsBackAndCancelReportsEachOnceResumed) {
  adaptor->suspendRequests();
  EXPECT_FALSE(adaptor->isExecutingRequests());
  std::vector<std::int64_t> codes;
  for (int i = 0; i < 2; ++i) {
    // The adaptor is called directly, because Send would wait for answers that a suspended adaptor
    // holds back.
    adaptor->sendRequest(*ServiceReport(*service, "evt"),
                         [&](const platform::Value&, const std::shared_ptr<platform::Error>& error) {
                           // A call that went through would be noted as 0, so the list tells
                           // success from cancellation.
                           codes.push_back(error ? error->code() : 0);
                         });
  }
  EXPECT_EQ(adaptor->requestCount(), 2u);
  adaptor->cancelAllRequests();
  // The condition is never met, so the loop runs its full 0.3 seconds and gives an early
  // cancellation report the time to show itself.
  platform::RunLoop::main().runUntil([] { return false; }, 0.3);
  EXPECT_TRUE(codes.empty());

  adaptor->executeRequests();
  EXPECT_TRUE(adaptor->isExecutingRequests());
  ASSERT_TRUE(RunMainUntil([&] { return codes.size() == 2; }));
  EXPECT_THAT(codes, ::testing::ElementsAre(-999, -999));
  EXPECT_EQ(service->reportCount(), 0u);
  EXPECT_EQ(adaptor->requestCount(), 0u);
}

}  // namespace
