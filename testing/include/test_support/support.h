// Helpers shared by the tests of the platform and of every kit: a unique
// temporary folder, whole-file reads and writes, watching the system log, and
// running code or a program in a fresh child process (the process-wide objects
// are made once per process, so each launch of an app is a child here).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/filesystem.h>

#include <test_support/sanitizers.h>

namespace test_support {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "foundation-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The path of a file in this process's Documents folder.
inline std::string DocumentsFile(const std::string& name) {
  return platform::AppendPathComponent(
      platform::SearchPathForDirectoriesInDomains(platform::SearchPathDirectory::Document,
                                                  platform::SearchPathDomain::User, true)[0],
      name);
}

// Collects failures in a child process, where gtest's assertions would not
// reach the parent.
class ChildChecks {
 public:
  void check(bool ok, const std::string& what) {
    if (!ok) failures_ += what + "\n";
  }
  template <class A, class B>
  void equal(const A& actual, const B& expected, const std::string& what) {
    if (!(actual == expected)) {
      std::ostringstream text;
      text << what << ": got " << Show(actual) << ", expected " << Show(expected);
      failures_ += text.str() + "\n";
    }
  }
  const std::string& failures() const { return failures_; }

 private:
  template <class T>
  static std::string Show(const T& v) {
    if constexpr (requires(std::ostream& o) { o << v; }) {
      std::ostringstream s;
      s << v;
      return s.str();
    } else {
      return "(value)";
    }
  }
  std::string failures_;
};

struct ChildResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string failures;
};

// Runs `body` in a forked child whose environment has `env` applied first
// (an empty value unsets the variable). The child reports its failures
// through a pipe and exits 0 when there were none.
inline ChildResult RunInChild(const std::map<std::string, std::string>& env,
                              const std::function<void(ChildChecks&)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    for (const auto& [name, value] : env) {
      if (value.empty()) ::unsetenv(name.c_str());
      else ::setenv(name.c_str(), value.c_str(), 1);
    }
    ChildChecks checks;
    try {
      body(checks);
    } catch (const std::exception& e) {
      checks.check(false, std::string("exception: ") + e.what());
    }
    const std::string& text = checks.failures();
    std::size_t written = 0;
    while (written < text.size()) {
      ssize_t n = ::write(fds[1], text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::_exit(text.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.failures.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The variables that make a process's device and app, all unset: a child
// starts from these and sets what its test needs.
inline std::map<std::string, std::string> CleanPlatformEnvironment(
    std::initializer_list<std::pair<const std::string, std::string>> overrides = {}) {
  std::map<std::string, std::string> env = {
      {"PLATFORM_APP_CONTAINER", ""}, {"PLATFORM_BUNDLE", ""}, {"PLATFORM_DEVICE_HOME", ""},
      {"LC_ALL", ""},                 {"LC_MESSAGES", ""},    {"LANG", ""},
  };
  for (const auto& [name, value] : overrides) env[name] = value;
  return env;
}

#define EXPECT_CHILD_OK(result)                                   \
  do {                                                            \
    auto child_result_ = (result);                                \
    EXPECT_EQ(child_result_.failures, "");                        \
    EXPECT_EQ(child_result_.exitStatus, 0) << "signal " << child_result_.signal; \
  } while (0)

// Collects the messages of the system log while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct ProcessResult {
  int exitCode = -1;  // 128 + the signal when a signal ended the process
  std::string out;
  std::string err;
  // The value of the first "name=value" line of the output, or nothing.
  std::optional<std::string> value(const std::string& name) const;
};

// This process's environment with `environment` (NAME=VALUE) replacing or
// adding variables.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& environment);

// Runs a program with its arguments; `environment` (NAME=VALUE) replaces or
// adds variables of this process's environment, and `input` goes to its
// standard input.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& input);

}  // namespace test_support
