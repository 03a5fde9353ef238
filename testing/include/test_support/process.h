// Starting a child process in a test: a program (one launch of an app, a
// service) or a function of this test program in a fork of it. The child gets
// this process's environment changed by the test, standard input from the
// test, and standard output and error read back by the test; every wait is
// bounded, and a child still running when its Process goes away is killed.
//
//   test_support::Process launch = test_support::Process::Start(
//       HOST_SCRIPT_PATH, {}, test_support::Process::Options().setEnvironment({"PLATFORM_CLOCK=virtual"}).setInput(script));
//   auto first = launch.readLine(std::chrono::seconds(10));  // the first line it prints
//   launch.kill();                                             // SIGKILL, then waits for the end
//   EXPECT_EQ(launch.signal(), SIGKILL);
//
// RunProcess (support.h) is the one-call form: run to the end, answer what it
// printed and how it ended.
//
// The child's output is read only while the test waits in one of these calls
// (readLine, write, wait, kill), so a child that prints much while the test
// does something else blocks until the next call; standard error may go
// straight to the test's own instead (Options::captureError).
//
// Thread safety: a Process belongs to one thread at a time. Starting uses no
// thread and no lock, so a fork of a test process may start processes too.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Environment changes for a child: "NAME=VALUE" sets NAME, "NAME" alone
// removes it; later entries win. Everything else is this process's.
using Environment = std::vector<std::string>;

// This process's environment with the changes applied, as NAME=VALUE entries.
std::vector<std::string> MergedEnvironment(const Environment& changes);

class Process {
 public:
  struct Options {
    Environment environment;
    // Written to the child's standard input first.
    std::string input;
    // Whether standard input ends once `input` is written; false keeps it
    // open for write() and closeInput().
    bool closeInput = true;
    // false: the child's standard error is this process's (a long-running
    // service's log then shows in the test's output and never fills a pipe).
    bool captureError = true;

    Options& setEnvironment(Environment changes) {
      environment = std::move(changes);
      return *this;
    }
    Options& setInput(std::string text) {
      input = std::move(text);
      return *this;
    }
    Options& keepInputOpen() {
      closeInput = false;
      return *this;
    }
    Options& passError() {
      captureError = false;
      return *this;
    }
  };

  static constexpr std::chrono::milliseconds kDefaultTimeout{120000};

  // Runs `program` (a path) with `arguments` (not counting the program's own
  // name). Throws std::runtime_error when it cannot be started.
  static Process Start(const std::string& program, const std::vector<std::string>& arguments, Options options);
  static Process Start(const std::string& program, const std::vector<std::string>& arguments = {});
  // Runs `body` in a fork of this process, with the environment changed
  // first; the child then ends with _exit(the answer of body), running no
  // exit handler of the test program unless body calls exit() itself.
  static Process Fork(const std::function<int()>& body, Options options);
  static Process Fork(const std::function<int()>& body);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Kills a child that still runs (SIGKILL) and waits for it.
  ~Process();

  pid_t pid() const { return pid_; }

  // Writes to the child's standard input, reading its output meanwhile;
  // false when the child has closed its input (or ended) or the time ran out.
  bool write(const std::string& text, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Ends the child's standard input, once what was written is delivered.
  void closeInput();

  // The next line of standard output, without its newline; nothing when none
  // came within the time-out or the output ended first (a last line with no
  // newline is kept in out()).
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Waits for the end and reads what the child printed until then. Answers
  // whether it ended in time; on false it still runs.
  bool wait(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Sends the signal and waits (bounded) for the end; answers whether it
  // ended. A child that had ended already keeps how it ended.
  bool kill(int signal = SIGKILL, std::chrono::milliseconds timeout = kDefaultTimeout);

  bool ended() const { return ended_; }
  // After the end: the exit status, or 128 + the signal that ended it; -1
  // before the end.
  int exitCode() const;
  // The signal that ended the child, or 0.
  int signal() const { return signal_; }

  // Standard output and error read so far (output less the lines that
  // readLine took).
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  Process() = default;
  static Process Launch(const std::function<pid_t(int in, int out, int err)>& spawn, Options options);
  // Moves data between the pipes and the buffers until `done` holds, the
  // pipes are closed or the deadline passes; answers whether `done` held.
  bool pump(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  bool reap(bool block);
  void closeFd(int& fd);
  void release();

  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string pendingInput_;
  bool closeInputWhenWritten_ = false;
  std::string out_, err_;
  bool ended_ = false;
  int status_ = 0;
  int signal_ = 0;
};

}  // namespace test_support
