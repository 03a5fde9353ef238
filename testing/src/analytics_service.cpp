#include <test_support/analytics_service.h>

#include <analytics-service/announcement.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace test_support {
namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kCommandTimeoutMs = 20000;
constexpr int kExitTimeoutMs = 5000;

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

const std::string& SharedCAFolder() {
  static SharedFolder folder;
  return folder.path();
}

// Writes all of `text`; false when the reader is gone. A SIGPIPE raised by
// the write is taken back here, so a dead child does not end the test.
bool WriteAll(int fd, const std::string& text) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool ok = true;
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (!ok && errno == EPIPE) {
    const timespec now{0, 0};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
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
  std::vector<std::string> args = {programPath, "--dir", shared, "--log", folder_ + "/reports.jsonl",
                                    "--cert-kind", options.certKind};
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // Only standard input, output and error reach the service, whatever the
  // test process has open without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int spawned = ::posix_spawn(&pid_, programPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  toChild_ = input[1];
  fromChild_ = output[0];
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot run " << programPath << ": " << std::strerror(spawned);
    return;
  }

  std::string line;
  if (!readLine(line, kStartTimeoutMs)) {
    ADD_FAILURE() << programPath << " did not start listening (see its standard error)";
    return;
  }
  const auto announcement = analytics_service::ParseAnnouncement(line);
  if (!announcement) {
    ADD_FAILURE() << "unexpected first line from " << programPath << ": " << line;
    return;
  }
  port_ = announcement->port;
  caFile_ = announcement->caFile;
  logFile_ = announcement->logFile;
  ok_ = true;
}

AnalyticsService::~AnalyticsService() {
  finish();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

void AnalyticsService::finish() {
  if (toChild_ >= 0) {
    WriteAll(toChild_, "quit\n");
    ::close(toChild_);
    toChild_ = -1;
  }
  if (pid_ > 0) {
    // The service closes its output as it exits; read until then, and kill
    // it when that does not come soon.
    std::string line;
    while (readLine(line, kExitTimeoutMs)) {
    }
    const bool hung = !childClosed_;
    if (hung) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A service that crashed, or that a sanitizer failed, may have answered
    // every request the test made: only its end shows it.
    if (hung) {
      ADD_FAILURE() << "the analytics service did not end after quit";
    } else if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "the analytics service was ended by signal " << WTERMSIG(status) << " ("
                    << ::strsignal(WTERMSIG(status)) << "); see its standard error";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the analytics service ended with exit status " << WEXITSTATUS(status)
                    << "; see its standard error";
    }
  }
  if (fromChild_ >= 0) {
    ::close(fromChild_);
    fromChild_ = -1;
  }
  ok_ = false;
}

bool AnalyticsService::readLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return true;
    }
    if (fromChild_ < 0) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) childClosed_ = true;  // the service has exited
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string AnalyticsService::baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string AnalyticsService::localhostURL() const { return "https://localhost:" + std::to_string(port_); }

std::string AnalyticsService::command(const std::string& line) {
  if (!ok_) {
    ADD_FAILURE() << "the analytics service is not running; cannot send: " << line;
    return {};
  }
  if (!WriteAll(toChild_, line + "\n")) {
    ADD_FAILURE() << "the analytics service has exited; cannot send: " << line;
    return {};
  }
  std::string answer;
  if (!readLine(answer, kCommandTimeoutMs)) {
    ADD_FAILURE() << "no answer from the analytics service to: " << line;
    return {};
  }
  if (answer.rfind("error", 0) == 0) ADD_FAILURE() << "analytics service: " << line << " -> " << answer;
  return answer;
}

std::vector<nlohmann::json> AnalyticsService::reports() const {
  std::vector<nlohmann::json> records;
  if (logFile_.empty()) return records;
  std::ifstream in(logFile_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = bytes.substr(start, end - start);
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
