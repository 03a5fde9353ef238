// Helpers shared by the tests of the platform and of every kit: a unique
// temporary folder, whole-file reads and writes, watching the system log, and
// running code or a program in a fresh child process (the process-wide objects
// are made once per process, so each launch of an app is a child here; see
// process.h for a child the test talks to while it runs).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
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

#include <test_support/process.h>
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

// Runs `body` in a fork of this process (Process::Fork) with `env` applied
// first. The child reports its failures on its standard output and exits 0
// when there were none; one that has not ended after two minutes is killed.
ChildResult RunInChild(const Environment& env, const std::function<void(ChildChecks&)>& body);

// Changes that unset the variables which make a process's device and app and
// its language, then make `overrides`: a child starts from these and sets
// what its test needs.
inline Environment CleanPlatformEnvironment(const Environment& overrides = {}) {
  Environment env = {"PLATFORM_APP_CONTAINER", "PLATFORM_BUNDLE", "PLATFORM_DEVICE_HOME", "LC_ALL", "LC_MESSAGES", "LANG"};
  env.insert(env.end(), overrides.begin(), overrides.end());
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

// Runs a program to its end (Process::Start): `environment` changes this
// process's for it, and `input` goes to its standard input. One still
// running after `timeout` is killed, and its standard error then says so.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment, const std::string& input,
                         std::chrono::milliseconds timeout = Process::kDefaultTimeout);

}  // namespace test_support
