/*
 * Runs the analytics service as a child process and drives it through its pipes. The constructor
 * starts the program and reads its first output line, which gives the port, the CA file and the
 * report log; after that a command is one line written and one line read back. Services started by
 * this process share one CA folder, while each object has a temporary folder of its own that it
 * removes at its end. A failed start or command is recorded as a gtest failure, so callers look at
 * ok() or the returned value.
 */
#include <test_support/analytics_service.h>

#include <analytics-service/announcement.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

namespace test_support {
namespace {

// A command can wait twice, up to 20 seconds to be written and 20 more for its answer.
constexpr std::chrono::seconds kStartTimeout{10};
constexpr std::chrono::seconds kCommandTimeout{20};
constexpr std::chrono::seconds kExitTimeout{5};

// mkdtemp puts the real name into the pattern in place. An empty result means failure, and callers
// test for it.
std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// The folder of this process's CA. Removed at exit by the process that made
// it, not by children forked from it.
class SharedFolder {
 public:
  SharedFolder() : path_(MakeTempFolder("analytics-ca")), owner_(::getpid()) {}
  ~SharedFolder() {
    if (::getpid() != owner_ || path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  pid_t owner_;
};

// The folder is made on the first call and stays the same until the process exits.
const std::string& SharedCAFolder() {
  static SharedFolder folder;
  return folder.path();
}

}  // namespace

AnalyticsService::AnalyticsService(const std::string& programPath) : AnalyticsService(programPath, Options{}) {}

AnalyticsService::AnalyticsService(const std::string& programPath, Options options) {
  const std::string& shared = SharedCAFolder();
  folder_ = MakeTempFolder("analytics-service");
  if (shared.empty() || folder_.empty()) {
    ADD_FAILURE() << "cannot make a temporary folder for the analytics service";
    return;
  }
  std::vector<std::string> args = {"--dir", shared, "--log", folder_ + "/reports.jsonl", "--cert-kind", options.certKind};
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  // The service's own log goes to the test's standard error.
  try {
    process_ = Process::Start(programPath, args, Process::Options().keepInputOpen().passError());
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return;
  }
  const std::optional<std::string> line = process_->readLine(kStartTimeout);
  if (!line) {
    ADD_FAILURE() << programPath << " did not start listening (see its standard error)";
    return;
  }
  const auto announcement = analytics_service::ParseAnnouncement(*line);
  if (!announcement) {
    ADD_FAILURE() << "unexpected first line from " << programPath << ": " << *line;
    return;
  }
  port_ = announcement->port;
  caFile_ = announcement->caFile;
  logFile_ = announcement->logFile;
  // Set only here, so after any early return above command() refuses to send.
  ok_ = true;
}

AnalyticsService::~AnalyticsService() {
  // The service must have ended before its folder goes, as it may still be writing there.
  finish();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

// A second call does nothing more, because the first one resets process_.
void AnalyticsService::finish() {
  ok_ = false;
  if (!process_) return;
  // The service ends when told to quit; one that does not soon is killed.
  process_->write("quit\n", kExitTimeout);
  process_->closeInput();
  // Kept in a variable because the kill below also leaves a signal behind, which would otherwise
  // be reported as a crash.
  const bool hung = !process_->wait(kExitTimeout);
  if (hung) process_->kill();
  // A service that crashed, or that a sanitizer failed, may have answered
  // every request the test made: only its end shows it.
  if (hung) {
    ADD_FAILURE() << "the analytics service did not end after quit";
  } else if (process_->signal()) {
    ADD_FAILURE() << "the analytics service was ended by signal " << process_->signal() << " ("
                  << ::strsignal(process_->signal()) << "); see its standard error";
  } else if (process_->exitCode() != 0) {
    ADD_FAILURE() << "the analytics service ended with exit status " << process_->exitCode()
                  << "; see its standard error";
  }
  process_.reset();
}

std::string AnalyticsService::baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string AnalyticsService::localhostURL() const { return "https://localhost:" + std::to_string(port_); }

std::string AnalyticsService::command(const std::string& line) {
  if (!ok_) {
    ADD_FAILURE() << "the analytics service is not running; cannot send: " << line;
    return {};
  }
  if (!process_->write(line + "\n", kCommandTimeout)) {
    ADD_FAILURE() << "the analytics service has exited; cannot send: " << line;
    return {};
  }
  const std::optional<std::string> answer = process_->readLine(kCommandTimeout);
  if (!answer) {
    ADD_FAILURE() << "no answer from the analytics service to: " << line;
    return {};
  }
  // Matches only at the start of the answer: "error: x" adds a failure, "no error" does not. The
  // answer is returned either way.
  if (answer->rfind("error", 0) == 0) ADD_FAILURE() << "analytics service: " << line << " -> " << *answer;
  return *answer;
}

std::vector<nlohmann::json> AnalyticsService::reports() const {
  std::vector<nlohmann::json> records;
  if (logFile_.empty()) return records;
  std::ifstream in(logFile_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  std::size_t start = 0;
  // Only lines ended by a newline count, so a record still being written is left for a later call.
  // With "{}\n{" the first line ends at 2, start becomes 3, no newline follows, and one record is
  // returned.
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = bytes.substr(start, end - start);
    // With exceptions off, bad JSON gives a discarded value, so the records after it are still
    // read.
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded()) {
      ADD_FAILURE() << "unreadable report record: " << line;
      continue;
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::size_t AnalyticsService::reportCount() const { return reports().size(); }

std::string TrustAnalyticsServiceCA(const std::string& programPath) {
  static std::mutex mutex;
  // Held while the CA is made, so concurrent callers do not each start a service for it.
  std::lock_guard lock(mutex);
  const std::string ca = SharedCAFolder() + "/ca.pem";
  std::error_code ec;
  if (!std::filesystem::exists(ca, ec)) {
    // A service run on the shared folder makes the CA there.
    AnalyticsService service(programPath);
    if (!service.ok()) return {};
  }
  ::setenv("PLATFORM_TRUST_ANCHORS", ca.c_str(), 1);
  return ca;
}

}  // namespace test_support
