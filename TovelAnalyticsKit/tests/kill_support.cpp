#include "kill_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <test_support/support.h>

namespace testing_support {

std::optional<unsigned> SeedFromEnvironment(const char* variable) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || value > 0xFFFFFFFFull) {
    throw std::invalid_argument(std::string(variable) + " is not a seed: \"" + text + "\"");
  }
  return static_cast<unsigned>(value);
}

unsigned KillTestSeed() {
  if (auto seed = SeedFromEnvironment()) return *seed;
  return std::random_device{}();
}

std::string SeedTrace(unsigned seed) {
  return "seed " + std::to_string(seed) + " (" + kKillTestSeedVariable + "=" + std::to_string(seed) +
         " runs the same moments again)";
}

namespace {

// Reads what is there within `timeoutMs`; false once the output has ended.
bool ReadSome(int fd, std::string& out, int timeoutMs) {
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, timeoutMs) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  out.append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

KilledLaunch LaunchAndKill(const std::vector<std::string>& environment, const std::string& script,
                           std::chrono::microseconds delay, const std::string& folder) {
  KilledLaunch launch;
  const std::string scriptFile = folder + "/killed-launch.txt";
  const std::string errFile = folder + "/killed-launch.err";
  std::ofstream(scriptFile) << script;
  std::vector<std::string> env = test_support::MergedEnvironment(environment);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = HOST_SCRIPT_PATH;
  std::vector<char*> argv = {program.data(), const_cast<char*>(scriptFile.c_str()), nullptr};

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return launch;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ADD_FAILURE() << "cannot start " << program;
    return launch;
  }

  // Waits (bounded) for the first line, then keeps reading while the delay
  // runs, so that the launch never blocks on a full pipe.
  bool open = true;
  const auto firstLineBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (open && launch.out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < firstLineBy) {
    open = ReadSome(out[0], launch.out, 100);
  }
  EXPECT_NE(launch.out.find('\n'), std::string::npos)
      << "the launch printed nothing: " << test_support::ReadFile(errFile).value_or("");
  const auto killAt = std::chrono::steady_clock::now() + delay;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    open = ReadSome(out[0], launch.out, static_cast<int>(left.count()));
  }
  if (!open || std::chrono::steady_clock::now() < killAt) std::this_thread::sleep_until(killAt);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // What it printed before it died is still in the pipe.
  while (open) open = ReadSome(out[0], launch.out, 1000);
  ::close(out[0]);
  launch.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return launch;
}

std::size_t SettledReportCount(const test_support::AnalyticsService& service) {
  std::size_t count = service.reportCount();
  for (int quiet = 0; quiet < 4;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::size_t now = service.reportCount();
    quiet = now == count ? quiet + 1 : 0;
    count = now;
  }
  return count;
}

std::vector<nlohmann::json> CommittedParameters(const std::string& path) {
  std::vector<nlohmann::json> parameters;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return parameters;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* select = nullptr;
  int status = sqlite3_prepare_v2(db, "select DATA from TovelDB order by ID", -1, &select, nullptr);
  while (status == SQLITE_OK && (status = sqlite3_step(select)) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 0));
    const std::string data(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
    parameters.push_back(nlohmann::json::parse(data).value("parameters", nlohmann::json::object()));
    status = SQLITE_OK;
  }
  if (status != SQLITE_DONE) ADD_FAILURE() << "reading " << path << ": " << sqlite3_errmsg(db);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return parameters;
}

}  // namespace testing_support
