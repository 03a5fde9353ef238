// The analytics service as its clients meet it: the real program, over real
// TLS on loopback, driven by libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <test_support/analytics_service.h>
#include <test_support/support.h>

namespace {

using test_support::AnalyticsService;

// One exchange's outcome. When no response arrives, `code` holds libcurl's error, `status` stays 0
// and the strings are empty or partial, so callers check `code` first.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string contentType;
  // The client's own port on the connection. The service logs the same port in "peer", which lets
  // a test tell whether two requests shared a connection.
  long localPort = 0;
};

struct Request {
  std::string method = "GET";
  std::vector<std::string> headers;
  // Unset means no body at all. A body goes out through POSTFIELDS, which turns the request into a
  // POST, so one given with the default "GET" would not be sent as a GET.
  std::optional<std::string> body;
};

// One libcurl handle: requests through it reuse its connection.
class Client {
 public:
  explicit Client(std::string caFile, bool freshConnections = false)
      : caFile_(std::move(caFile)), freshConnections_(freshConnections) {
    // A function-local static runs the global setup once per process, at the first Client, even if
    // clients are constructed on several threads.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    handle_ = curl_easy_init();
  }
  ~Client() { curl_easy_cleanup(handle_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Performs one blocking exchange and never asserts: transport and TLS errors come back in
  // `Reply::code`, so tests can expect them.
  Reply send(const std::string& url, const Request& request = {}) {
    // Reset clears every option of the previous request, such as its method, body and write
    // target, but keeps the handle's live connections. That is what makes keep-alive reuse
    // possible between calls.
    curl_easy_reset(handle_);
    Reply reply;
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_CAINFO, caFile_.c_str());
    // A service that hangs fails the test after 20 seconds instead of blocking the run. Numeric
    // options must be passed as long, since the call is variadic.
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT, 20L);
    // libcurl keeps only the pointer, so the list may be freed only after the transfer, at the end
    // of this function.
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Client::Write);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply.body);
    if (freshConnections_) {
      // A dropped request on a reused connection would make curl retry it.
      curl_easy_setopt(handle_, CURLOPT_FRESH_CONNECT, 1L);
      // Closes the connection after the transfer too, so nothing is left for a later request to
      // find.
      curl_easy_setopt(handle_, CURLOPT_FORBID_REUSE, 1L);
    }
    // HEAD needs NOBODY. Sent as a custom method, it would leave libcurl waiting for the body that
    // Content-Length announces and that never comes.
    if (request.method == "HEAD") {
      curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
      curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      // POSTFIELDS does not copy: the caller's request must stay alive until the transfer ends.
      // The explicit size lets a body contain zero bytes.
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, request.body->c_str());
      curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body->size()));
    }
    reply.code = curl_easy_perform(handle_);
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(handle_, CURLINFO_LOCAL_PORT, &reply.localPort);
    char* type = nullptr;
    // The string belongs to the handle and is null when the response had no Content-Type, hence
    // the check and the copy.
    if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) reply.contentType = type;
    curl_slist_free_all(headers);
    return reply;
  }

 private:
  // libcurl may call this several times for one body, so it appends. Returning anything but the
  // full byte count would abort the transfer with a write error.
  static size_t Write(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }

  std::string caFile_;
  bool freshConnections_;
  CURL* handle_;
};

// Tells whether a connection broke before a whole reply came. Which of these codes libcurl gives
// depends on the moment of the break, so a dropped request is checked against the group. Refused
// connections, time-outs and certificate errors are not in it.
bool IsTransportFailure(CURLcode code) {
  return code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE ||
         code == CURLE_SEND_ERROR;
}

// GoogleTest builds a new fixture for each test, so each one has its own service, with request
// numbers starting at 1 and no planned answers left over.
class ServiceTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test talks to a service that
  // did not start.
  void SetUp() override { ASSERT_TRUE(service_.ok()); }

  // `query` carries its own "?", so a URL without a query and one with an empty query can both be
  // made.
  std::string reportURL(const std::string& query = "") const {
    return service_.baseURL() + "/api/v1/KEY/evt/" + query;
  }

  AnalyticsService service_{ANALYTICS_SERVICE_PATH};
};

TEST_F(ServiceTest, RecordsAReportAsSentAndAnswersWithItsNumber) {
  Client client(service_.caFile());
  // "?" inside values is left unescaped by reporting clients.
  const std::string query = "?a=1&flag&l%5B%5D=x&l%5B%5D=y&p%5Ba%5D=%C3%A9+b&q=what?&z=";
  const Reply reply =
      client.send(service_.baseURL() + "/api/v1/K%20Y/evt/" + query, {"GET", {"X-Tag: one", "X-Tag: two"}, {}});
  ASSERT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"received":1})");
  EXPECT_EQ(reply.contentType, "application/json");

  // The next request on the connection is read from the right place.
  const Reply next = client.send(reportURL("?b=2"));
  EXPECT_EQ(next.body, R"({"received":2})");

  const auto reports = service_.reports();
  ASSERT_EQ(reports.size(), 2u);
  const auto& r = reports[0];
  EXPECT_EQ(r["seq"], 1);
  EXPECT_EQ(r["method"], "GET");
  // The target and path keep their escapes, while the key is decoded: "K%20Y" becomes "K Y".
  EXPECT_EQ(r["target"], "/api/v1/K%20Y/evt/" + query);
  EXPECT_EQ(r["path"], "/api/v1/K%20Y/evt/");
  EXPECT_EQ(r["query"], query.substr(1));
  EXPECT_EQ(r["key"], "K Y");
  EXPECT_EQ(r["code"], "evt");
  // Names and values are percent-decoded but "+" stays a plus: "%C3%A9+b" becomes "é+b". A name
  // without "=" gives null, "z=" gives an empty string, and the repeated "l[]" collects its values
  // in an array.
  EXPECT_EQ(r["params"], nlohmann::json::parse(R"({"a":"1","flag":null,"l[]":["x","y"],"p[a]":"\u00e9+b",
                                                   "q":"what?","z":""})"));
  // Every occurrence is listed, so "l[]" appears twice here though it is one key in "params".
  EXPECT_EQ(r["param_order"], nlohmann::json::parse(R"(["a","flag","l[]","l[]","p[a]","q","z"])"));
  // Two header lines with one name are joined into a single value, in the order sent.
  EXPECT_EQ(r["headers"]["X-Tag"], "one, two");
  EXPECT_TRUE(r["headers"].contains("Host"));
  // The client sent no such header, so finding it would mean the log holds more than the request
  // carried.
  EXPECT_FALSE(r["headers"].contains("REMOTE_ADDR"));
  EXPECT_FALSE(r.contains("body"));
  EXPECT_EQ(r["peer"], "127.0.0.1:" + std::to_string(reply.localPort));
  EXPECT_EQ(r["answer"], 200);
  EXPECT_EQ(r["delay"], 0.0);
  EXPECT_TRUE(r["time"].is_number_float());
  EXPECT_EQ(reports[1]["peer"], r["peer"]);
}

// All rows go to one service over one client, so the expected numbers follow the row order;
// inserting a row shifts those after it. The HEAD row is logged like the rest, though its reply
// has no body.
TEST_F(ServiceTest, QueryAndBodyShapes) {
  struct Case {
    std::string query;
    Request request;
    nlohmann::json expectQuery;  // null: no "query" key
    nlohmann::json expectBody;   // null: no "body" key
    std::string expectReplyBody;
  } cases[] = {
      {"", {}, nullptr, nullptr, R"({"received":1})"},
      {"?", {}, "", nullptr, R"({"received":2})"},
      {"?a=1", {"POST", {}, "x=1&y=2"}, "a=1", "x=1&y=2", R"({"received":3})"},
      {"?a=?&b=?", {"POST", {}, "body after a refused target"}, "a=?&b=?", "body after a refused target",
       R"({"received":4})"},
      {"?a=1", {"HEAD", {}, {}}, "a=1", nullptr, ""},
  };
  Client client(service_.caFile());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.request.method + " " + c.query);
    const Reply reply = client.send(reportURL(c.query), c.request);
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.expectReplyBody);
    const auto reports = service_.reports();
    ASSERT_EQ(reports.size(), i + 1);
    const auto& r = reports[i];
    EXPECT_EQ(r["method"], c.request.method);
    // Indexing a const json with a missing key is not allowed, so `contains` comes first. A
    // missing key is compared as null, which keeps "no query" apart from the empty query of "?".
    EXPECT_EQ(r.contains("query") ? r["query"] : nlohmann::json(), c.expectQuery);
    EXPECT_EQ(r.contains("body") ? r["body"] : nlohmann::json(), c.expectBody);
  }
}

// Refused paths are logged as well, with a null code and the 404 they got. The key must not be
// empty, the code must not contain "-", and the path must end with a slash right after the code.
TEST_F(ServiceTest, OnlyReportingPathsAreFound) {
  struct Case {
    std::string path;
    long status;
    nlohmann::json code;
  } cases[] = {
      {"/api/v1/KEY/ABC123/", 200, "ABC123"},
      {"/api/v1/KEY/evt", 404, nullptr},
      {"/api/v1//evt/", 404, nullptr},
      {"/api/v1/KEY/e-t/", 404, nullptr},
      {"/api/v1/KEY/evt/more/", 404, nullptr},
      {"/api/v2/KEY/evt/", 404, nullptr},
      {"/", 404, nullptr},
  };
  Client client(service_.caFile());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    const Reply reply = client.send(service_.baseURL() + cases[i].path);
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, cases[i].status);
    const auto reports = service_.reports();
    ASSERT_EQ(reports.size(), i + 1);
    EXPECT_EQ(reports[i]["code"], cases[i].code);
    EXPECT_EQ(reports[i]["answer"], cases[i].status);
  }
}

// A command with a trailing count plans that many one-shot answers, used up in the order given:
// requests 1 and 2 get 500, 3 is delayed, 4 is dropped and 5 gets 204. Without a count it sets the
// standing answer, which holds until changed.
TEST_F(ServiceTest, PlannedAnswersComeInOrderThenTheStandingAnswer) {
  const std::string oneShots[] = {"status 500 2", "delay 0.3 1", "drop 1", "status 204 1"};
  for (const auto& command : oneShots) EXPECT_EQ(service_.command(command), "ok " + command);

  struct Step {
    std::string command;  // run before the request, when not empty
    // A status number, or the string "drop" for a connection closed without a reply.
    nlohmann::json answer;
    // The standing delay is kept apart from the standing status: "delay 0.2" leaves 503 in force,
    // and "drop" afterwards still has the 0.2. Only "reset" clears both.
    double delay;
    std::string body;
  } steps[] = {
      {"", 500, 0.0, R"({"status":500})"},
      {"", 500, 0.0, R"({"status":500})"},
      {"", 200, 0.3, R"({"received":3})"},
      {"", "drop", 0.0, ""},
      {"", 204, 0.0, ""},
      {"", 200, 0.0, R"({"received":6})"},
      {"status 503", 503, 0.0, R"({"status":503})"},
      {"delay 0.2", 503, 0.2, R"({"status":503})"},
      {"drop", "drop", 0.2, ""},
      {"reset", 200, 0.0, R"({"received":10})"},
  };
  Client client(service_.caFile(), /*freshConnections=*/true);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("request " + std::to_string(i + 1));
    if (!step.command.empty()) {
      EXPECT_EQ(service_.command(step.command), "ok " + step.command);
    }
    const Reply reply = client.send(reportURL());
    if (step.answer == "drop") {
      EXPECT_TRUE(IsTransportFailure(reply.code)) << curl_easy_strerror(reply.code);
      EXPECT_EQ(reply.status, 0);
    } else {
      ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
      EXPECT_EQ(reply.status, step.answer.get<int>());
      EXPECT_EQ(reply.body, step.body);
    }
    const auto reports = service_.reports();
    ASSERT_EQ(reports.size(), i + 1);
    EXPECT_EQ(reports[i]["answer"], step.answer);
    EXPECT_EQ(reports[i]["delay"], step.delay);
  }
  // Dropped requests count too, so ten steps give "ok count=10".
  EXPECT_EQ(service_.command("count"), "ok count=" + std::to_string(std::size(steps)));
}

TEST_F(ServiceTest, StopClosesThePortAndOpenConnectionsAndStartServesAgain) {
  Client client(service_.caFile());
  ASSERT_EQ(client.send(reportURL()).code, CURLE_OK);  // leaves a keep-alive connection open

  // Both commands may be repeated: stopping a stopped service, or starting a running one, is still
  // answered with ok.
  EXPECT_EQ(service_.command("stop"), "ok stop");
  EXPECT_EQ(service_.command("stop"), "ok stop");
  // Had the idle connection stayed open, this would be answered over it.
  EXPECT_EQ(client.send(reportURL()).code, CURLE_COULDNT_CONNECT);

  EXPECT_EQ(service_.command("start"), "ok start");
  EXPECT_EQ(service_.command("start"), "ok start");
  const Reply reply = client.send(reportURL());
  ASSERT_EQ(reply.code, CURLE_OK);
  // The count survives the stop. The refused request never reached the service, so this one is
  // number 2.
  EXPECT_EQ(reply.body, R"({"received":2})");
}

TEST_F(ServiceTest, KeptAliveRequestsShareOneConnection) {
  Client client(service_.caFile());
  const Reply first = client.send(reportURL("?n=1"));
  const Reply second = client.send(reportURL("?n=2"));
  ASSERT_EQ(first.code, CURLE_OK);
  ASSERT_EQ(second.code, CURLE_OK);
  const auto reports = service_.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["peer"], "127.0.0.1:" + std::to_string(first.localPort));
  EXPECT_EQ(reports[1]["peer"], reports[0]["peer"]);
}

// A bad issuer and a wrong host name give the same libcurl code, so the table tells them apart
// only by the kind of certificate asked for.
TEST(ServiceCertificateTest, OnlyTheCAIssuedCertificateForTheHostVerifies) {
  struct Case {
    std::string certKind;
    bool localhost;
    CURLcode expect;
  } cases[] = {
      {"ca", false, CURLE_OK},
      {"ca", true, CURLE_OK},
      {"self-signed", false, CURLE_PEER_FAILED_VERIFICATION},
      {"wrong-host", false, CURLE_PEER_FAILED_VERIFICATION},
  };
  const std::string ca = test_support::TrustAnalyticsServiceCA(ANALYTICS_SERVICE_PATH);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certKind + (c.localhost ? " via localhost" : ""));
    AnalyticsService service(ANALYTICS_SERVICE_PATH, {c.certKind, {}});
    ASSERT_TRUE(service.ok());
    EXPECT_EQ(service.caFile(), ca);
    Client client(ca);
    const Reply reply = client.send((c.localhost ? service.localhostURL() : service.baseURL()) + "/api/v1/K/evt/");
    EXPECT_EQ(reply.code, c.expect) << curl_easy_strerror(reply.code);
  }
}

// The given certificate comes from another CA than the service's own folder. Success with the
// other CA and failure with the service's own together prove which certificate was served.
TEST(ServiceCertificateTest, GivenCertificateIsServed) {
  test_support::TempDir other;
  {
    // A service run on another folder leaves a server certificate there.
    AnalyticsService maker(ANALYTICS_SERVICE_PATH, {"ca", {"--dir", other.path()}});
    ASSERT_TRUE(maker.ok());
  }
  AnalyticsService service(ANALYTICS_SERVICE_PATH,
                           {"ca", {"--cert", other / "server.pem", "--key", other / "server-key.pem"}});
  ASSERT_TRUE(service.ok());
  EXPECT_EQ(Client(other / "ca.pem").send(service.baseURL() + "/api/v1/K/evt/").code, CURLE_OK);
  EXPECT_EQ(Client(service.caFile()).send(service.baseURL() + "/api/v1/K/evt/").code,
            CURLE_PEER_FAILED_VERIFICATION);
}

TEST(ServiceCertificateTest, ServicesStartedTogetherOnOneFolderShareTheCA) {
  test_support::TempDir dir;
  constexpr int kServices = 3;
  std::unique_ptr<AnalyticsService> services[kServices];
  std::vector<std::thread> starters;
  for (auto& service : services) {
    // `service` refers to an array element, not to a loop copy, so each thread fills its own slot
    // and needs no lock.
    starters.emplace_back([&] {
      service = std::make_unique<AnalyticsService>(ANALYTICS_SERVICE_PATH,
                                                   AnalyticsService::Options{"ca", {"--dir", dir.path()}});
    });
  }
  // All threads must be joined before the slots are read; the checks then run on the main thread.
  for (auto& starter : starters) starter.join();
  for (const auto& service : services) {
    ASSERT_TRUE(service->ok());
    EXPECT_EQ(service->caFile(), dir / "ca.pem");
    // Every service's certificate verifies against the one CA left in the folder.
    const Reply reply = Client(dir / "ca.pem").send(service->baseURL() + "/api/v1/K/evt/");
    EXPECT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
  }
}

// The fixture reports a service that ends badly even when every request it
// was sent got its answer. The stand-ins speak the service's first line and
// then end as told once they read quit.
TEST(AnalyticsServiceFixtureTest, AServiceThatEndsBadlyFailsTheTest) {
  struct Case {
    // Shell text run after "quit" is read; `$$` is the script's own process id, so the second case
    // kills itself.
    std::string ending;
    std::string failure;
  } cases[] = {
      {"exit 3", "exit status 3"},
      {"kill -SEGV $$", "signal 11"},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    const std::string program = dir / "service.sh";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is run.
    std::ofstream(program) << "#!/bin/sh\necho 'listening port=1 ca=/ca.pem dir=/ log=/log'\nread line\n"
                           << c.ending << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The service lives inside the braces, so a failure reported by its destructor is still
    // caught. The macro wants exactly one failure containing the text, so `ok()` must hold as
    // well.
    EXPECT_NONFATAL_FAILURE(
        {
          AnalyticsService service(program);
          EXPECT_TRUE(service.ok());
        },
        c.failure);
  }
}

// Covers a port above 65535, a missing value, unknown names, a certificate without its key, and a
// given certificate combined with a certificate kind. Each must give one line on stderr and no
// "listening" line on stdout.
TEST(ServiceProgramTest, BadCommandLinesExitWithStatus2) {
  const std::vector<std::string> cases[] = {
      {"--port", "70000"}, {"--port"},          {"--cert-kind", "other"},
      {"--cert", "c.pem"}, {"--unknown", "x"}, {"--cert", "c.pem", "--key", "k.pem", "--cert-kind", "wrong-host"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const auto result = test_support::RunProcess(ANALYTICS_SERVICE_PATH, args, {}, "");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

TEST(ServiceProgramTest, EachControlLineGetsOneAnswer) {
  test_support::TempDir dir;
  const auto result = test_support::RunProcess(
      ANALYTICS_SERVICE_PATH, {"--dir", dir.path()}, {},
      "status 99\nstatus 500 0\ndelay -1\ndelay 1 x\ndrop 1 2\nfly\n\n" +
          // A line far longer than any command, arriving over many reads.
          std::string(200000, '7') + "\ncount\n  status   404 \nquit\ncount\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> lines;
  std::istringstream out(result.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u) << result.out.substr(0, 2000);
  EXPECT_EQ(lines[0].rfind("listening port=", 0), 0u);
  // Seven bad lines, the empty one included, and then the overlong one make eight errors after the
  // "listening" line.
  for (std::size_t i = 1; i <= 8; ++i) EXPECT_EQ(lines[i].rfind("error ", 0), 0u) << lines[i];
  // The 200000 digits get a single error and the rest of that line is discarded, so the "count"
  // after it is read as a command of its own.
  EXPECT_EQ(lines[8], "error line too long");
  EXPECT_EQ(lines[9], "ok count=0");
  // Extra spaces around and between words are ignored, and the answer shows the command with
  // single spaces.
  EXPECT_EQ(lines[10], "ok status 404");
  EXPECT_EQ(lines[11], "ok quit");  // nothing after quit is read
}

}  // namespace
