// demo: the analytics kit's demo. It starts the local analytics service, runs
// the example host game against it twice on one app folder (a first launch
// that is killed without stopSession, then a launch with an offline spell
// that quits), shows each of the game's steps and each report as the service
// receives it, and ends with what was made, delivered and still stored.
//
//   demo [--rate N] [--keep]
//
//   --rate N   the game's process clock runs N times faster than real time
//              (default 20; the story takes about 300 seconds of game time)
//   --keep     keep the demo's folder (service log, app and device folders)
//
// host-game and analytics-service are found beside this program, the game's
// bundle in ../bundles/host-game. Everything the demo writes goes to a new
// temporary folder, removed at the end unless --keep.
//
// Exit status: 0 when the story went as expected, 1 when something is off
// (each reason on its own line), 2 for a bad command line, 130 when
// interrupted. The children are stopped on every way out (and die with the
// runner, should it be killed), and every wait is bounded in real time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <analytics-service/announcement.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <platform/foundation/plist.h>
#include <platform/foundation/value.h>

extern char** environ;

namespace {

using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// The story the example game plays: the host events of each launch, and the
// lines by which the game says where it is.
const std::vector<std::string> kFirstLaunchEvents = {"level_start", "shop_purchase"};
const std::vector<std::string> kSecondLaunchEvents = {"level_start", "level_complete", "ad_skipped"};
constexpr char kReadyToBeKilled[] = "until the process is killed";
constexpr char kGoesOffline[] = "disableNetwork()";
constexpr char kBackOnline[] = "enableNetwork()";

// Query keys that every report carries; the display leaves them out.
const std::set<std::string> kCommonKeys = {"s", "sdk_v", "device_id", "user_id", "session_id", "ts"};

constexpr double kServiceStartSeconds = 10;
constexpr double kServiceQuitSeconds = 5;
constexpr double kDrainSeconds = 5;      // for the request file to empty before the kill
constexpr double kStragglerSeconds = 0.3;  // for reports still on the wire to reach the log

volatile std::sig_atomic_t gSignal = 0;
void OnSignal(int signal) { gSignal = signal; }

struct DemoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

SteadyClock::time_point After(double seconds) {
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

void CheckInterrupted() {
  if (gSignal) throw DemoError(std::string("interrupted by ") + ::strsignal(gSignal));
}

// Text from a child or the network as it may be shown on a terminal: control
// characters escaped, long texts cut.
std::string Printable(std::string_view text, std::size_t limit = 60) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= limit) return out + "...";
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20 || c == 0x7f) out += '?';
    else out += static_cast<char>(c);
  }
  return out;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// --- Child processes -----------------------------------------------------------

// A program run by the demo, its standard output read through a pipe and,
// when asked for, its standard input written through one; standard error is
// the demo's. The destructor kills it when it still runs, and reaps it.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, bool withInput) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int output[2], input[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0) throw DemoError(std::string("pipe: ") + std::strerror(errno));
    if (withInput && ::pipe2(input, O_CLOEXEC) != 0) {
      ::close(output[0]);
      ::close(output[1]);
      throw DemoError(std::string("pipe: ") + std::strerror(errno));
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child dies with the demo, however the demo ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::signal(SIGPIPE, SIG_DFL);
      ::dup2(output[1], STDOUT_FILENO);
      if (withInput) {
        ::dup2(input[0], STDIN_FILENO);
      } else {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
      }
      ::close_range(3, ~0U, 0);
      ::execve(argv[0], argv.data(), envp.data());
      const std::string message = std::string("demo: cannot run ") + argv[0] + ": " + std::strerror(errno) + "\n";
      (void)!::write(STDERR_FILENO, message.data(), message.size());
      ::_exit(127);
    }
    const int forkError = errno;
    ::close(output[1]);
    if (withInput) ::close(input[0]);
    if (pid_ < 0) {
      ::close(output[0]);
      if (withInput) ::close(input[1]);
      throw DemoError(std::string("fork: ") + std::strerror(forkError));
    }
    out_ = output[0];
    in_ = input[1];
  }

  ~Child() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (!status_ && pid_ > 0) kill();
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits (up to `timeoutMs`) for output and adds each whole line to `lines`.
  // Answers false once the output has ended and nothing is left.
  bool readLines(std::vector<std::string>& lines, int timeoutMs) {
    if (out_ >= 0) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n > 0) {
          pending_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(out_);
          out_ = -1;
          if (!pending_.empty()) pending_ += '\n';  // a last line without its newline
        }
      }
    }
    for (std::size_t newline; (newline = pending_.find('\n')) != std::string::npos;) {
      lines.push_back(pending_.substr(0, newline));
      pending_.erase(0, newline + 1);
    }
    return out_ >= 0;
  }

  bool write(const std::string& text) {
    return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The exit status once the child has ended, else nothing (without waiting).
  std::optional<int> status() {
    if (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    }
    return status_;
  }

  // Waits for the end until the deadline; nothing when it did not come.
  std::optional<int> waitUntil(SteadyClock::time_point deadline) {
    while (!status() && SteadyClock::now() < deadline) ::usleep(10000);
    return status_;
  }

  int kill() {
    if (!status()) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = status;
    }
    return *status_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// --- What the demo reads -----------------------------------------------------------

// The service's report log, read as it grows.
class ReportLog {
 public:
  explicit ReportLog(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw DemoError("cannot read the service's log " + path + ": " + std::strerror(errno));
  }
  ~ReportLog() { ::close(fd_); }
  ReportLog(const ReportLog&) = delete;
  ReportLog& operator=(const ReportLog&) = delete;

  // The records written since the last call; a line still being written
  // waits for the next call.
  std::vector<json> readNew() {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) pending_.append(buffer, static_cast<std::size_t>(n));
    std::vector<json> records;
    for (std::size_t newline; (newline = pending_.find('\n')) != std::string::npos;) {
      json record = json::parse(pending_.substr(0, newline), nullptr, false);
      pending_.erase(0, newline + 1);
      if (record.is_object()) records.push_back(std::move(record));
    }
    return records;
  }

 private:
  int fd_;
  std::string pending_;
};

// One request as the kit stored it: its path and query parameters.
struct StoredRequest {
  std::string path;
  json parameters;
};

// The requests in the kit's request file, read-only, or nothing (with the
// reason) when the file cannot be read.
std::optional<std::vector<StoredRequest>> ReadStoredRequests(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  std::vector<StoredRequest> rows;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* statement = nullptr;
  if (ok) {
    sqlite3_busy_timeout(db, 2000);
    ok = sqlite3_prepare_v2(db, "select DATA from TovelDB order by ID", -1, &statement, nullptr) == SQLITE_OK;
  }
  int step = SQLITE_DONE;
  while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
    const std::string data(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    const json row = json::parse(data, nullptr, false);
    StoredRequest request;
    if (row.is_object()) {
      request.path = row.value("path", "");
      request.parameters = row.value("parameters", json::object());
    }
    rows.push_back(std::move(request));
  }
  if (ok && step != SQLITE_DONE) ok = false;
  if (!ok && error) *error = db ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
  if (!ok) return std::nullopt;
  return rows;
}

// A query value as text: the service records a repeated key as an array and
// a key without "=" as null; the kit's stored parameters hold numbers.
std::string Text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

std::string Param(const json& params, const std::string& key) {
  auto found = params.find(key);
  return found == params.end() ? std::string() : Text(*found);
}

std::string StateName(const std::string& state) {
  static const std::map<std::string, std::string> names = {
      {"1", "ON START"}, {"2", "ON BACKGROUND"}, {"3", "ON FOREGROUND"}, {"4", "ON STOP"}};
  auto found = names.find(state);
  return found == names.end() ? "state " + state : found->second;
}

// --- The demo ------------------------------------------------------------------------

struct Report {
  long long seq = 0;
  int launch = 0;  // 1 or 2: the launch that was running when it arrived
  std::string code;
  std::string target;
  json params;
  json answer;
};

struct Options {
  double rate = 20;
  bool keep = false;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: demo [--rate N] [--keep]\n");
      std::exit(0);
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--rate") {
      if (i + 1 >= argc) throw UsageError("--rate needs a value");
      const std::string value = argv[++i];
      char* end = nullptr;
      options.rate = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(options.rate >= 1 && options.rate <= 200)) {
        throw UsageError("--rate needs a number from 1 to 200");
      }
    } else {
      throw UsageError("unknown argument " + arg);
    }
  }
  return options;
}

std::string ProgramFolder() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw DemoError("cannot find the demo's own folder: " + ec.message());
  return self.parent_path().string();
}

// The demo's temporary folder, removed at the end unless kept.
class Folder {
 public:
  explicit Folder(bool keep) : keep_(keep) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovel-demo-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw DemoError("cannot make a folder " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    if (keep_) std::printf("demo: kept the demo's folder %s\n", path_.c_str());
    else std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool keep_;
};


class Demo {
 public:
  Demo(const Options& options, const std::string& programs) : options_(options), programs_(programs) {}

  int run() {
    for (const char* program : {"analytics-service", "host-game"}) {
      if (::access((programs_ + "/" + program).c_str(), X_OK) != 0) {
        throw DemoError(programs_ + "/" + program + " is missing: build the demo target first");
      }
    }
    const std::string gameInfo = programs_ + "/../bundles/host-game/Info.plist";

    const Folder& folder = folder_.emplace(options_.keep);
    startService(folder / "service");
    writeBundle(gameInfo, folder / "bundle");
    requestFile_ = folder / "app/Documents/tovelgameseventsdk.db";
    std::filesystem::create_directories(folder / "app");
    std::filesystem::create_directories(folder / "device");
    const std::vector<std::string> env = gameEnvironment(folder);
    std::printf("demo: the game's clock runs %gx faster than real time; its app folder is %s\n", options_.rate,
                (folder / "app").c_str());

    firstLaunch(env);
    secondLaunch(env);
    stopService();
    return summary();
  }

 private:
  void startService(const std::string& dir) {
    service_.emplace(std::vector<std::string>{programs_ + "/analytics-service", "--dir", dir}, environmentWithoutPlatform(),
                     true);
    std::vector<std::string> lines;
    const auto deadline = After(kServiceStartSeconds);
    while (lines.empty() && SteadyClock::now() < deadline) {
      CheckInterrupted();
      if (!service_->readLines(lines, 50) && lines.empty()) break;
    }
    if (lines.empty()) throw DemoError("the analytics service did not start (see its messages above)");
    const std::string& line = lines.front();
    const auto announcement = analytics_service::ParseAnnouncement(line);
    if (!announcement) throw DemoError("the analytics service said something unexpected: " + Printable(line));
    port_ = announcement->port;
    caFile_ = announcement->caFile;
    const std::string logFile = announcement->logFile;
    log_.emplace(logFile);
    std::printf("demo: the analytics service listens on localhost:%d (its log: %s)\n", port_, logFile.c_str());
  }

  void stopService() {
    // The service ends at the end of its input; it has written every record
    // to the log before it answered.
    service_->closeInput();
    if (!service_->waitUntil(After(kServiceQuitSeconds))) {
      service_->kill();
      problems_.push_back("the analytics service did not end when asked to");
    } else if (const int status = *service_->status(); !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      problems_.push_back("the analytics service ended with " + Describe(status));
    }
    showNewReports();
  }

  // A copy of the game's Info.plist whose test host is the local service.
  void writeBundle(const std::string& gameInfo, const std::string& bundle) {
    std::string error;
    auto info = platform::PropertyListFromFile(gameInfo, &error);
    if (!info || !info->asDictionary()) {
      throw DemoError("cannot read the game's bundle " + gameInfo + ": " + (error.empty() ? "not a dictionary" : error));
    }
    info->asDictionary()->setObject("localhost:" + std::to_string(port_), "TovelAPITestHost");
    std::filesystem::create_directories(bundle);
    if (!platform::WritePropertyListFile(bundle + "/Info.plist", *info, platform::PropertyListFormat::XML, &error)) {
      throw DemoError("cannot write " + bundle + "/Info.plist: " + error);
    }
  }

  // The demo's environment without the platform's variables, which name the
  // game's device and app.
  static std::vector<std::string> environmentWithoutPlatform() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string_view(*e).substr(0, 9) != "PLATFORM_") env.emplace_back(*e);
    }
    return env;
  }

  std::vector<std::string> gameEnvironment(const Folder& folder) const {
    std::vector<std::string> env = environmentWithoutPlatform();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", options_.rate);
    env.push_back("PLATFORM_APP_CONTAINER=" + (folder / "app"));
    env.push_back("PLATFORM_DEVICE_HOME=" + (folder / "device"));
    env.push_back("PLATFORM_BUNDLE=" + (folder / "bundle"));
    env.push_back("PLATFORM_TRUST_ANCHORS=" + caFile_);
    env.push_back(std::string("PLATFORM_CLOCK_RATE=") + rate);
    return env;
  }

  // Real seconds that `gameSeconds` of the game's time take, with room for
  // the start-up and a slow machine.
  double realSeconds(double gameSeconds) const { return 20 + gameSeconds / options_.rate; }

  void firstLaunch(const std::vector<std::string>& env) {
    std::printf("\ndemo: == first launch: fresh app folder; ends with SIGKILL, without stopSession ==\n");
    launch_ = 1;
    Child game({programs_ + "/host-game"}, env, false);
    if (!pump(&game, After(realSeconds(300)), [this] { return readyToBeKilled_; })) {
      if (const auto status = game.waitUntil(After(1))) {
        throw DemoError("the first launch ended before it was killed, with " + Describe(*status));
      }
      throw DemoError("the first launch did not reach its end within the time allowed");
    }
    // Killed once everything it made so far was delivered, so that the next
    // launch starts from a known point.
    std::size_t stored = 0;
    pump(&game, After(kDrainSeconds), [&] {
      auto rows = ReadStoredRequests(requestFile_, nullptr);
      stored = rows ? rows->size() : 1;
      return stored == 0;
    });
    std::printf("demo: %s; killing the game with SIGKILL\n",
                stored == 0 ? "the request file is empty: all delivered"
                            : "the request file still holds reports (they go out at the next launch)");
    const int status = game.kill();
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
      throw DemoError("the first launch ended with " + Describe(status) + " before it was killed");
    }
    pump(nullptr, After(kStragglerSeconds), [] { return false; });
  }

  void secondLaunch(const std::vector<std::string>& env) {
    std::printf("\ndemo: == second launch: same app folder; an offline spell, then stopSession ==\n");
    launch_ = 2;
    Child game({programs_ + "/host-game"}, env, false);
    pump(&game, After(realSeconds(100)), [] { return false; });
    const auto status = game.waitUntil(After(2));
    if (!status) throw DemoError("the second launch did not end within the time allowed");
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
      throw DemoError("the second launch ended with " + Describe(*status));
    }
    pump(nullptr, After(kStragglerSeconds), [] { return false; });
  }

  // Shows the game's lines and the reports as they arrive, until `done`
  // holds (true), or the game's output ends or the deadline passes (false).
  bool pump(Child* game, SteadyClock::time_point deadline, const std::function<bool()>& done) {
    for (;;) {
      CheckInterrupted();
      if (const auto status = service_->status()) {
        throw DemoError("the analytics service ended unexpectedly, with " + Describe(*status));
      }
      std::vector<std::string> lines;
      const bool open = game ? game->readLines(lines, 20) : (::usleep(20000), true);
      for (const auto& line : lines) showGameLine(line);
      showNewReports();
      if (done()) return true;
      if (!open || SteadyClock::now() >= deadline) return false;
    }
  }

  void showGameLine(const std::string& line) {
    std::printf("%s%s\n", line.rfind("game: ", 0) == 0 ? "" : "game: ", Printable(line, 300).c_str());
    if (launch_ == 1 && line.find(kReadyToBeKilled) != std::string::npos) readyToBeKilled_ = true;
    if (launch_ != 2) return;
    if (line.find(kBackOnline) != std::string::npos) {
      offline_ = false;
      backOnlineAfterSeq_ = reports_.empty() ? 0 : reports_.back().seq;
    } else if (offline_) {
      // While delivery is off, what the game makes waits in the request file.
      std::string error;
      const auto rows = ReadStoredRequests(requestFile_, &error);
      if (rows) std::printf("demo: the request file holds %zu reports\n", rows->size());
      else std::printf("demo: cannot read the request file: %s\n", error.c_str());
    }
    if (line.find(kGoesOffline) != std::string::npos) offline_ = true;
  }

  void showNewReports() {
    if (!log_) return;
    for (const json& record : log_->readNew()) show(record);
  }

  void show(const json& record) {
    Report report;
    report.seq = record.value("seq", 0LL);
    report.launch = launch_;
    report.code = record.contains("code") && record["code"].is_string() ? record["code"].get<std::string>() : "?";
    report.target = record.value("target", "");
    report.params = record.value("params", json::object());
    report.answer = record.value("answer", json());
    const int count = ++counts_[report.code];

    std::string details;
    const json& p = report.params;
    const std::string session = Param(p, "session_id").substr(0, 8);
    if (report.code == "ses") {
      const std::string state = Param(p, "state");
      details = StateName(state) + "  session " + session;
      if (state == "4") {
        details += "  session_time=" + Param(p, "session_time") + " screen_time=" + Param(p, "screen_time");
        if (launch_ == 2 && !closedKilledSession_ && Param(p, "session_id") == lastSessionOfFirstLaunch_) {
          details += "  (the session the killed launch left open)";
          closedKilledSession_ = true;
        }
      }
      if (state == "1" && launch_ == 1) lastSessionOfFirstLaunch_ = Param(p, "session_id");
    } else if (report.code == "pgr") {
      details = "heartbeat  session " + session;
    } else if (report.code == "apa") {
      details = "first run of this installation";
    } else {
      for (auto it = p.begin(); it != p.end(); ++it) {
        if (kCommonKeys.count(it.key()) || (report.code == "evt" && it.key() == "n")) continue;
        details += " " + it.key() + "=" + Printable(Text(it.value()));
      }
      if (report.code == "evt") details = Printable(Param(p, "n")) + " " + details;
      if (report.code == "cpu") details = "device" + details;
    }
    if (!(report.answer.is_number() && report.answer.get<int>() == 200)) details += "  answer " + Text(report.answer);
    auto first = firstSeqOfTarget_.find(report.target);
    if (first != firstSeqOfTarget_.end()) {
      ++duplicates_;
      details += "  (received before, as #" + std::to_string(first->second) + ")";
    } else {
      firstSeqOfTarget_[report.target] = report.seq;
    }
    std::printf("   service <- %-3s #%-2d %s\n", Printable(report.code).c_str(), count, details.c_str());
    reports_.push_back(std::move(report));
  }

  // --- The outcome --------------------------------------------------------------

  void expectEvents(int launch, const std::vector<std::string>& names) {
    std::multiset<std::string> received;
    for (const auto& r : reports_) {
      if (r.code == "evt" && r.launch == launch) received.insert(Param(r.params, "n"));
    }
    for (const auto& name : names) {
      auto found = received.find(name);
      if (found == received.end()) {
        problems_.push_back("the event \"" + name + "\" of launch " + std::to_string(launch) + " did not arrive");
      } else {
        received.erase(found);
      }
    }
  }

  int summary() {
    std::string error;
    const auto stored = ReadStoredRequests(requestFile_, &error);
    if (!stored) problems_.push_back("cannot read the request file " + requestFile_ + ": " + error);
    const std::size_t storedCount = stored ? stored->size() : 0;
    const std::size_t delivered = reports_.size() - duplicates_;

    for (const char* code : {"apa", "cpu", "pgr", "ses", "evt"}) {
      if (!counts_.count(code)) problems_.push_back(std::string("no \"") + code + "\" report arrived");
    }
    std::size_t refused = 0, starts = 0, stops = 0, firstLaunchStarts = 0;
    bool pushToken = false;
    for (const auto& r : reports_) {
      if (!(r.answer.is_number() && r.answer.get<int>() == 200)) ++refused;
      if (r.code == "cpu" && !Param(r.params, "push_token").empty()) pushToken = true;
      if (r.code == "ses" && Param(r.params, "state") == "1") {
        ++starts;
        if (r.launch == 1) ++firstLaunchStarts;
      }
      if (r.code == "ses" && Param(r.params, "state") == "4") ++stops;
    }
    if (refused) problems_.push_back(std::to_string(refused) + " reports were not accepted by the service");
    if (!pushToken) problems_.push_back("no device report carried the push token");
    if (firstLaunchStarts < 2) {
      problems_.push_back("the 200 s background stay of the first launch did not end its session and start a new one");
    }
    if (!closedKilledSession_) {
      problems_.push_back("the second launch did not close the session that the killed launch left open");
    } else {
      for (const auto& r : reports_) {
        if (r.launch != 2 || r.code != "ses") continue;
        if (Param(r.params, "state") != "4" || Param(r.params, "session_id") != lastSessionOfFirstLaunch_) {
          problems_.push_back("the first session report of the second launch was not the stop of the killed session");
        }
        break;
      }
    }
    expectEvents(1, kFirstLaunchEvents);
    expectEvents(2, kSecondLaunchEvents);
    for (const auto& r : reports_) {
      if (r.launch == 2 && r.code == "evt" && r.seq <= backOnlineAfterSeq_) {
        problems_.push_back("the event \"" + Param(r.params, "n") + "\" went out while the network was off");
      }
    }
    // stopSession stops delivery, so its stop report stays stored until the
    // next launch; so may a report made just before it. Neither is lost.
    std::size_t storedStops = 0;
    if (stored) {
      for (const auto& row : *stored) {
        if (row.path.ends_with("/ses") && Param(row.parameters, "state") == "4") ++storedStops;
      }
      if (storedStops != 1) {
        problems_.push_back("the request file should hold the final stop report, but holds " +
                            std::to_string(storedStops) + " stop reports");
      }
    }
    if (starts != stops + storedStops) {
      problems_.push_back(std::to_string(starts) + " sessions started but " + std::to_string(stops + storedStops) +
                          " were stopped: reports were lost");
    }

    std::string byCode;
    for (const auto& [code, count] : counts_) byCode += (byCode.empty() ? "" : ", ") + code + " " + std::to_string(count);
    std::printf("\ndemo: == summary ==\n");
    std::printf("demo: reports made       %3zu  (delivered + still stored)\n", delivered + storedCount);
    std::printf("demo: delivered          %3zu  (%s)\n", delivered, byCode.c_str());
    std::printf("demo: received again     %3zu  (the same report, by its target, delivered twice)\n", duplicates_);
    std::string storedNote;
    if (storedStops == 1) {
      storedNote = "(the stop report of the final stopSession";
      if (storedCount > 1) storedNote += " and " + std::to_string(storedCount - 1) + " more made just before it";
      storedNote += std::string(": correct, stopSession stops delivery, so ") + (storedCount > 1 ? "they go" : "it goes") +
                    " out at the next launch's startSession)";
    }
    std::printf("demo: still stored       %3zu  %s\n", storedCount, storedNote.c_str());
    if (!problems_.empty()) {
      std::printf("demo: FAILED:\n");
      for (const auto& problem : problems_) std::printf("demo:   - %s\n", problem.c_str());
      return 1;
    }
    std::printf(
        "demo: OK: every kind of report arrived, the background limit started a new session, the killed launch's "
        "session was closed at the next start, the offline events went out once the network was back, and nothing "
        "was lost\n");
    return 0;
  }

  const Options options_;
  const std::string programs_;
  // Declared before the service, so that it goes after it.
  std::optional<Folder> folder_;
  std::optional<Child> service_;
  std::optional<ReportLog> log_;
  int port_ = 0;
  std::string caFile_;
  std::string requestFile_;

  int launch_ = 0;
  bool readyToBeKilled_ = false;
  bool offline_ = false;
  long long backOnlineAfterSeq_ = 0;
  std::string lastSessionOfFirstLaunch_;
  bool closedKilledSession_ = false;
  std::vector<Report> reports_;
  std::map<std::string, int> counts_;
  std::map<std::string, long long> firstSeqOfTarget_;
  std::size_t duplicates_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a child that is gone must not end the demo

  try {
    const Options options = ParseOptions(argc, argv);
    return Demo(options, ProgramFolder()).run();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "demo: %s\nusage: demo [--rate N] [--keep]\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo: FAILED: %s\n", e.what());
    return gSignal ? 130 : 1;
  }
}
