#include <platform/net/http_client.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/foundation/device.h>
#include <test_support/support.h>

#include "client_test_support.h"

namespace platform {
namespace {

using net_test::Completions;

// A loopback port that nothing listens on: bound, then closed again.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string FailingURL(const Error& error) {
  return error.userInfo().objectForKey(NSErrorFailingURLStringKey).optionalString().value_or("(none)");
}

TEST(HTTPClientTest, CallsThatCannotBeMadeFailInQueueOrderOnTheMainThread) {
  struct Case {
    std::string method, url;
    std::int64_t code;
  } cases[] = {
      {"GET", "", URLErrorBadURL},
      {"GET", "not a url", URLErrorBadURL},
      {"GET", "/api/v1/KEY/evt/", URLErrorBadURL},
      {"GET", "https://exa mple.com/", URLErrorBadURL},
      {"GET", "https://example.com/a\tb", URLErrorBadURL},
      {"GET", "https://ex\u00E4mple.com/", URLErrorBadURL},
      {"GET", "https://user@:443/", URLErrorBadURL},
      {"GET", "https:example.com", URLErrorBadURL},
      {"GET", "https://example.com:99999/", URLErrorBadURL},
      {"GET", "ftp://example.com/", URLErrorUnsupportedURL},
      {"GET", "file:///etc/passwd", URLErrorUnsupportedURL},
      {"FETCH", "https://example.com/", URLErrorUnsupportedURL},
      {"get", "https://example.com/", URLErrorUnsupportedURL},
  };
  HTTPClient client;
  Completions completions;
  // Held back like any call, then failed in its turn: a call its caller
  // found it cannot make.
  client.suspend();
  client.badURLTask("https://example.com/api/v1/K#7/evt/", "the key cannot be one path segment",
                    completions.next());
  for (const auto& c : cases) client.dataTask(c.method, c.url, std::nullopt, completions.next());
  EXPECT_FALSE(completions.waitFor(1, 0.2));
  client.resume();
  ASSERT_TRUE(completions.waitFor(std::size(cases) + 1));
  ASSERT_TRUE(completions[0].error);
  EXPECT_EQ(completions[0].error->code(), URLErrorBadURL);
  EXPECT_EQ(completions[0].error->userInfo().objectForKey(NSLocalizedDescriptionKey).optionalString(),
            "the key cannot be one path segment");
  EXPECT_EQ(FailingURL(*completions[0].error), "https://example.com/api/v1/K#7/evt/");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& r = completions[i + 1];
    SCOPED_TRACE(cases[i].method + " " + cases[i].url);
    EXPECT_EQ(completions.order()[i + 1], i + 1);
    EXPECT_TRUE(r.onMainThread);
    EXPECT_FALSE(r.body);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(r.error->code(), cases[i].code);
    EXPECT_EQ(FailingURL(*r.error), cases[i].url);
    EXPECT_FALSE(r.error->userInfo().objectForKey(NSLocalizedDescriptionKey).optionalString().value_or("").empty());
  }
  EXPECT_EQ(completions.calls(), std::size(cases) + 1);
  EXPECT_EQ(client.operationCount(), 0u);
}

TEST(HTTPClientTest, TransportFailuresMapToURLErrors) {
  const std::string closed = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/api/v1/KEY/evt/";
  struct Case {
    std::string url;
    bool reachable;
    std::int64_t code;
    std::string description;
  } cases[] = {
      {closed, true, URLErrorCannotConnectToHost, "Could not connect to the server."},
      {"https://no-such-host.invalid/", true, URLErrorCannotFindHost,
       "A server with the specified hostname could not be found."},
      {closed, false, URLErrorNotConnectedToInternet, "The Internet connection appears to be offline."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Device::current().setFact("NetworkReachable", c.reachable);
    HTTPClient client;
    Completions completions;
    client.dataTask("GET", c.url, Dictionary{{"a", 1}}, completions.next());
    ASSERT_TRUE(completions.waitFor(1));
    Device::current().setFact("NetworkReachable", Value());
    ASSERT_TRUE(completions[0].error);
    EXPECT_EQ(completions[0].error->code(), c.code);
    EXPECT_EQ(completions[0].error->localizedDescription(), c.description);
    EXPECT_EQ(FailingURL(*completions[0].error), c.url + "?a=1");
  }
}

TEST(HTTPClientTest, SharedHeaderFieldsCompareWithoutCaseAndRefuseLineBreaks) {
  HTTPClient client;
  EXPECT_EQ(client.valueForHTTPHeaderField("accept-language"), DefaultAcceptLanguage());
  EXPECT_EQ(client.valueForHTTPHeaderField("USER-AGENT"), DefaultUserAgent());

  client.setValueForHTTPHeaderField("one", "X-Token");
  client.setValueForHTTPHeaderField("two", "x-token");  // replaces in place
  client.setValueForHTTPHeaderField("", "X-Empty");
  client.setValueForHTTPHeaderField(std::nullopt, "Accept-Language");
  std::vector<std::pair<std::string, std::string>> expected{
      {"User-Agent", DefaultUserAgent()}, {"X-Token", "two"}, {"X-Empty", ""}};
  EXPECT_EQ(client.HTTPRequestHeaders(), expected);

  test_support::LogCapture log;
  client.setValueForHTTPHeaderField("secret\r\nX-Injected: 1", "X-Token");
  client.setValueForHTTPHeaderField("secret\nX-Injected: 1", "X-Other");
  client.setValueForHTTPHeaderField("v", "X-Bad: 1\r\nX-Injected");
  client.setValueForHTTPHeaderField("v", "Bad Name");
  client.setValueForHTTPHeaderField("v", "");
  EXPECT_EQ(client.HTTPRequestHeaders(), expected);
  const auto lines = log.lines();
  EXPECT_EQ(lines.size(), 5u);
  for (const auto& line : lines) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("secret")));
}

TEST(HTTPClientTest, SettingsDefaultsAndChanges) {
  HTTPClient client;
  EXPECT_EQ(client.timeoutInterval(), kDefaultRequestTimeout);
  EXPECT_EQ(client.cachePolicy(), 0u);
  EXPECT_FALSE(client.isSuspended());
  client.setTimeoutInterval(10);
  client.setCachePolicy(1);
  client.suspend();
  EXPECT_EQ(client.timeoutInterval(), 10);
  EXPECT_EQ(client.cachePolicy(), 1u);
  EXPECT_TRUE(client.isSuspended());
  client.resume();
  EXPECT_FALSE(client.isSuspended());
}

TEST(HTTPClientTest, DestroyingTheClientCancelsWhatIsQueued) {
  Completions completions;
  {
    HTTPClient client;
    client.suspend();
    client.dataTask("GET", "https://127.0.0.1:9/", std::nullopt, completions.next());
    client.dataTask("POST", "https://127.0.0.1:9/", Dictionary{}, completions.next());
    EXPECT_EQ(client.operationCount(), 2u);
  }
  ASSERT_TRUE(completions.waitFor(2));
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(completions[i].error);
    EXPECT_EQ(completions[i].error->code(), URLErrorCancelled);
    EXPECT_EQ(completions.order()[i], i);
  }
}

}  // namespace
}  // namespace platform
