// Runs the local analytics service (tools/analytics-service) as a child
// process for one test: a real HTTPS server on loopback whose answers the test
// plans and whose report log the test reads.
//
//   test_support::TrustAnalyticsServiceCA(ANALYTICS_SERVICE_PATH);  // clients made later trust it
//   test_support::AnalyticsService service(ANALYTICS_SERVICE_PATH);
//   ASSERT_TRUE(service.ok());
//   service.command("status 500 1");             // the next request gets 500
//   send(service.baseURL() + "/api/v1/KEY/evt/?a=1");
//   EXPECT_EQ(service.reports()[0]["params"]["a"], "1");
//
// Every service of one test process uses the same CA, kept in a process-wide
// folder that is removed when the process ends; each service writes its log
// to a folder of its own, removed with it. The destructor sends quit, and
// kills the child if it does not end soon. Waits for the child are bounded,
// so a hung or crashed service fails the test instead of hanging it.
//
// Thread safety: one object belongs to one thread at a time; objects may be
// made on several threads at once. TrustAnalyticsServiceCA may be called from
// any thread (it sets an environment variable, so before other threads read
// the environment).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <test_support/process.h>

namespace test_support {

class AnalyticsService {
 public:
  struct Options {
    std::string certKind = "ca";  // ca, self-signed or wrong-host
    // Added after the fixture's own arguments; a later option wins, so
    // {"--dir", path} runs the service on another folder and CA.
    std::vector<std::string> extraArgs;
  };

  // Starts the program and waits (about 10 s at most) for it to listen. On
  // failure: ADD_FAILURE with the reason, and ok() is false.
  AnalyticsService(const std::string& programPath, Options options);
  explicit AnalyticsService(const std::string& programPath);
  ~AnalyticsService();
  AnalyticsService(const AnalyticsService&) = delete;
  AnalyticsService& operator=(const AnalyticsService&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string baseURL() const;       // "https://127.0.0.1:<port>"
  std::string localhostURL() const;  // "https://localhost:<port>"
  // The CA the service's certificate comes from (the shared one unless
  // extraArgs moved the service to another folder).
  const std::string& caFile() const { return caFile_; }
  const std::string& logFile() const { return logFile_; }

  // Writes one control line and waits (bounded) for its answer line, which it
  // returns ("ok status 500 2"). ADD_FAILURE on "error" or when no answer
  // comes; the answer is then the error line or "".
  std::string command(const std::string& line);

  // The report records written so far, in order. A record still being
  // written (no newline yet) is left for a later call.
  std::vector<nlohmann::json> reports() const;
  std::size_t reportCount() const;

 private:
  void finish();

  bool ok_ = false;
  std::optional<Process> process_;
  int port_ = 0;
  std::string folder_;
  std::string caFile_;
  std::string logFile_;
};

// The shared CA of this test process, made now if no service has made it
// yet, with PLATFORM_TRUST_ANCHORS set to it (overwriting) so a client made
// afterwards trusts it. Answers the CA's path ("" after ADD_FAILURE).
std::string TrustAnalyticsServiceCA(const std::string& programPath);

}  // namespace test_support
