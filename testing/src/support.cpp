/*
 * Helpers for tests that collect log lines, or run code in another process and look at what came
 * of it. Both process helpers go through Process in the same order: start, wait with a bound, kill
 * if that ran out, and only then read the output and how the child ended.
 */
#include <test_support/support.h>

#include <platform/foundation/log.h>
#include <test_support/log_observer.h>

#include <cstdio>
#include <stdexcept>

namespace test_support {

LogCapture::LogCapture() {
  // The observer holds a bare `this`, so it must be taken out before the capture is gone; the
  // destructor does that.
  platform::SetLogObserverForTesting([this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() { platform::SetLogObserverForTesting({}); }

// Answers a copy made under the lock, so the caller can walk through it while other threads still
// log.
std::vector<std::string> LogCapture::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Takes the first line that starts with `name=`. In "port=80\nok=1", "ok" fails at index 0, moves
// on to index 8 and gives the one character at index 11.
std::optional<std::string> ProcessResult::value(const std::string& name) const {
  const std::string prefix = name + "=";
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (out.compare(start, prefix.size(), prefix) == 0) {
      return out.substr(start + prefix.size(), end - start - prefix.size());
    }
    start = end + 1;
  }
  return std::nullopt;
}

ChildResult RunInChild(const Environment& env, const std::function<void(ChildChecks&)>& body) {
  Process child = Process::Fork(
      [&] {
        ChildChecks checks;
        try {
          body(checks);
        } catch (const std::exception& e) {
          // An exception becomes a failed check, so it reaches the parent as text and makes the
          // exit status 1.
          checks.check(false, std::string("exception: ") + e.what());
        }
        std::fputs(checks.failures().c_str(), stdout);
        return checks.failures().empty() ? 0 : 1;
      },
      Process::Options().setEnvironment(env).passError());
  ChildResult result;
  if (!child.wait()) {
    child.kill();
    result.failures = "the child did not end in time\n";
  }
  // Appended, not assigned, so the note about a timeout stays in front.
  result.failures += child.out();
  if (child.signal()) {
    result.signal = child.signal();
  } else {
    result.exitStatus = child.exitCode();
  }
  return result;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment, const std::string& input,
                         std::chrono::milliseconds timeout) {
  Process process = Process::Start(program, arguments, Process::Options().setEnvironment(environment).setInput(input));
  const bool ended = process.wait(timeout);
  if (!ended) process.kill();
  ProcessResult result{process.exitCode(), process.out(), process.err()};
  if (!ended) result.err += "\n(killed: still running after " + std::to_string(timeout.count()) + " ms)\n";
  return result;
}

}  // namespace test_support
