/*
 * Checks the text that errors and exceptions give for themselves, and the lines the logger writes
 * to standard error. The log tests watch two outputs at once: an observer that gets the bare
 * message, and a capture of the real descriptor that shows the stamped line. The observer is
 * process-wide and refers to a test's locals, so each test clears it before it ends.
 */
#include <platform/foundation/error.h>
#include <platform/foundation/format.h>
#include <platform/foundation/log.h>
#include <test_support/log_observer.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ErrorTest, DescribesItselfLikeThePlatform) {
  Error plain("TestDomain", -3);
  EXPECT_EQ(plain.localizedDescription(), "The operation couldn\u2019t be completed. (TestDomain error -3.)");
  EXPECT_EQ(plain.description(),
            "Error Domain=TestDomain Code=-3 \"The operation couldn\u2019t be completed. (TestDomain error -3.)\" "
            "UserInfo={}");

  Error described(NSURLErrorDomain, -1009,
                  Dictionary{{NSLocalizedDescriptionKey, "The Internet connection appears to be offline."},
                             {"NSErrorFailingURLStringKey", "https://example.test/a"}});
  EXPECT_EQ(described.localizedDescription(), "The Internet connection appears to be offline.");
  EXPECT_EQ(described.description(),
            "Error Domain=NSURLErrorDomain Code=-1009 \"The Internet connection appears to be offline.\" "
            "UserInfo={NSLocalizedDescription=The Internet connection appears to be offline., "
            "NSErrorFailingURLStringKey=https://example.test/a}");
  EXPECT_EQ(described.className(), "NSError");

  // A description that is not a text is not taken for one.
  Error odd("D", 1, Dictionary{{NSLocalizedDescriptionKey, 5}});
  EXPECT_EQ(odd.localizedDescription(), "The operation couldn\u2019t be completed. (D error 1.)");

  // "%@" prints the error through the Value it travels in.
  EXPECT_EQ(Format("%@", {std::make_shared<Error>("D", 2)}).rfind("Error Domain=D Code=2 ", 0), 0u);
}

// The reason wins over the name, and "(null)" stands in when both are absent. Each case is checked
// directly and through "%@", which must agree.
TEST(ExceptionTest, ShowsReasonThenNameThenNull) {
  struct Case {
    std::optional<std::string> name, reason;
    std::string text;
  } cases[] = {
      {"NSInvalidArgumentException", "bad key", "bad key"},
      {"NSInvalidArgumentException", std::nullopt, "NSInvalidArgumentException"},
      {std::nullopt, std::nullopt, "(null)"},
  };
  for (const auto& c : cases) {
    Exception e(c.name, c.reason, std::nullopt);
    EXPECT_EQ(e.description(), c.text);
    EXPECT_EQ(Format("%@", {std::make_shared<Exception>(c.name, c.reason, Dictionary{})}), c.text);
  }
  Exception e("N", "R", Dictionary{{"k", 1}});
  EXPECT_EQ(e.userInfo()->objectForKey("k"), Value(1));
  EXPECT_EQ(e.className(), "NSException");
}

// Sends standard error to a temporary file while alive, so that the log
// lines themselves can be read back.
class StderrCapture {
 public:
  // The swap is made on the descriptor itself, so it catches output however it is written. dup
  // must come before dup2, or the original standard error would be lost.
  StderrCapture() {
    char name[] = "/tmp/log_test_XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    saved_ = dup(STDERR_FILENO);
    dup2(fd_, STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    close(fd_);
    unlink(path_.c_str());
  }
  // Ends the capture: lines logged after this call go to the real standard error. The file is
  // opened anew by path, which reads it from the start.
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  // A negative saved_ means standard error is already back, so text() and the destructor can both
  // call this.
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

TEST(LogTest, WritesStampedLinesAndTellsTheObserverTheBareMessage) {
  std::vector<std::string> seen;
  SetLogObserverForTesting([&](const std::string& m) { seen.push_back(m); });
  StderrCapture capture;
  Log("hello");
  // The argument itself contains "%d", which must come out as it is and not take the 7.
  LogFormat("Error: %@ (%d)", {"100% %d", 7});
  SetLogObserverForTesting({});
  // With no observer the line must still be written, so it is missing from seen but present in the
  // captured text.
  Log("unwatched");
  std::string text = capture.text();

  EXPECT_EQ(seen, (std::vector<std::string>{"hello", "Error: 100% %d (7)"}));
  // The stamp is date, time with milliseconds, program name, process id and the id of the logging
  // thread, which is this one.
  std::string prefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )" + std::string(program_invocation_short_name) + "\\[" +
                       std::to_string(getpid()) + ":" + std::to_string(syscall(SYS_gettid)) + "\\] ";
  std::regex expected(prefix + "hello\n" + prefix + R"(Error: 100% %d \(7\)\n)" + prefix + "unwatched\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(LogTest, LinesFromManyThreadsNeverInterleave) {
  std::mutex m;
  std::size_t observed = 0;
  SetLogObserverForTesting([&](const std::string&) {
    std::lock_guard<std::mutex> lock(m);
    ++observed;
  });
  StderrCapture capture;
  constexpr int kThreads = 8, kLines = 200;
  // A long payload makes it likelier that a line written in pieces would be cut by another
  // thread's.
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) LogFormat("t%d %@ end", {t, payload});
    });
  // All threads must be done before the observer goes and the capture ends, or lines would be lost
  // from either count.
  for (auto& th : threads) th.join();
  SetLogObserverForTesting({});
  std::string text = capture.text();

  EXPECT_EQ(observed, static_cast<std::size_t>(kThreads * kLines));
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  // "t\d" fits the thread numbers 0 to 7, and x{300} must match the payload's length. Change them
  // together with the constants above.
  std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] t\d x{300} end)");
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
  }
  // 8 threads times 200 lines give 1600. The shape check finds mixed lines, and this count finds
  // lost or extra ones.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace platform
