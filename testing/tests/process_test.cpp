// The process helper that every cross-process test stands on: what reaches
// the child, what comes back, and that no wait outlasts its bound.
#include <test_support/process.h>
#include <test_support/support.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace test_support {
namespace {

using namespace std::chrono_literals;

// The entries cover four cases: a value that itself holds "=", a bare name that removes an
// inherited variable, and a name given twice, where the last one counts, all on top of the
// parent's own environment.
TEST(Process, TheChildGetsTheEnvironmentAndInputAndGivesBackItsTwoOutputsAndExit) {
  ::setenv("PROCESS_TEST_DROPPED", "here", 1);
  ::setenv("PROCESS_TEST_KEPT", "kept", 1);
  const std::string big(1 << 20, 'x');  // far more than a pipe holds, both ways
  // The shell prints the variables, counts its input with wc, then writes 1 MiB of "y", so both
  // directions must be carried through in full.
  const ProcessResult run = RunProcess(
      "/bin/sh",
      {"-c", "echo \"$PROCESS_TEST_SET|${PROCESS_TEST_DROPPED-unset}|$PROCESS_TEST_KEPT\"; "
             "wc -c; echo to-err >&2; head -c 1048576 /dev/zero | tr '\\0' y; exit 7"},
      {"PROCESS_TEST_SET=a=b", "PROCESS_TEST_DROPPED", "PROCESS_TEST_KEPT=first", "PROCESS_TEST_KEPT=kept"}, big);
  ::unsetenv("PROCESS_TEST_DROPPED");
  ::unsetenv("PROCESS_TEST_KEPT");
  EXPECT_EQ(run.exitCode, 7);
  // No "y" occurs in the two text lines, so the first one found marks where the big block starts.
  EXPECT_EQ(run.out.substr(0, run.out.find('y')), "a=b|unset|kept\n1048576\n");
  EXPECT_EQ(run.out.size() - run.out.find('y'), std::size_t{1} << 20);
  EXPECT_EQ(run.err, "to-err\n");
}

// Covers a conversation with a child whose input stays open, where each answer is read before the
// next request.
TEST(Process, ATalkingChildAnswersLineByLineAndEndsWhenItsInputEnds) {
  Process child = Process::Start("/bin/sh", {"-c", "while read line; do echo \"got $line\"; done; echo bye >&2"},
                                 Process::Options().keepInputOpen());
  ASSERT_TRUE(child.write("one\n"));
  EXPECT_EQ(child.readLine(10s), "got one");
  // Two lines go out in one write, so the reader must hand them back one at a time and keep the
  // rest for the next call.
  ASSERT_TRUE(child.write("two\nthree\n"));
  EXPECT_EQ(child.readLine(10s), "got two");
  EXPECT_EQ(child.readLine(10s), "got three");
  EXPECT_EQ(child.readLine(50ms), std::nullopt) << "nothing more until it is asked";
  EXPECT_FALSE(child.ended());
  // The end of input makes the shell's `read` fail, which ends the loop and lets it print "bye".
  child.closeInput();
  ASSERT_TRUE(child.wait(10s));
  EXPECT_EQ(child.exitCode(), 0);
  EXPECT_EQ(child.err(), "bye\n");
  EXPECT_EQ(child.readLine(10s), std::nullopt) << "the output has ended";
  EXPECT_FALSE(child.write("late\n")) << "a child that has ended takes no input";
}

// The sleep of 30 s is far longer than the waits, so a wait that ignored its bound would show up;
// the 10 s limit leaves room for a slow machine.
TEST(Process, WaitsAreBoundedAndAKillIsSeenAsTheSignal) {
  Process child = Process::Start("/bin/sleep", {"30"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(child.wait(100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(child.exitCode(), -1) << "still running";
  ASSERT_TRUE(child.kill(SIGTERM));
  EXPECT_EQ(child.signal(), SIGTERM);
  // As in a shell, death by a signal reads as 128 plus its number: 128 + 15 = 143 for SIGTERM, and
  // 128 + 9 = 137 for the SIGKILL below.
  EXPECT_EQ(child.exitCode(), 128 + SIGTERM);

  const ProcessResult hung = RunProcess("/bin/sleep", {"30"}, {}, "", 100ms);
  EXPECT_EQ(hung.exitCode, 128 + SIGKILL);
  EXPECT_NE(hung.err.find("killed"), std::string::npos) << hung.err;

  // A program that cannot be run is reported by Start itself, not by an exit code later.
  EXPECT_THROW(Process::Start("/no/such/program"), std::runtime_error);
}

TEST(Process, ForkedChildrenRunCodeOfThisProgramAndHoldNoOtherChildsInput) {
  // Each child waits for the end of its own input; were the second holding
  // the first one's input open, the first would never see that end.
  Process first = Process::Fork([] { return std::getchar() == EOF ? 3 : 4; }, Process::Options().keepInputOpen());
  Process second = Process::Fork(
      [] {
        std::printf("%s\n", std::getenv("PROCESS_TEST_CHILD"));
        std::fflush(stdout);  // a pipe: stdio holds what is printed until then
        return std::getchar() == EOF ? 5 : 6;
      },
      Process::Options().setEnvironment({"PROCESS_TEST_CHILD=second"}).keepInputOpen());
  // This line proves that the second child is running, with whatever it inherited, before the
  // first one's input is closed.
  EXPECT_EQ(second.readLine(10s), "second");
  first.closeInput();
  ASSERT_TRUE(first.wait(10s));
  EXPECT_EQ(first.exitCode(), 3);
  second.closeInput();
  ASSERT_TRUE(second.wait(10s));
  EXPECT_EQ(second.exitCode(), 5);
  EXPECT_EQ(std::getenv("PROCESS_TEST_CHILD"), nullptr) << "only the child's environment changed";
}

// The first child ends by itself with a failed check, the second dies before it can report
// anything.
TEST(RunInChild, ReportsTheChildsFailuresAndHowItEnded) {
  const ChildResult failed = RunInChild({}, [](ChildChecks& t) {
    t.equal(1 + 1, 3, "sum");
    t.check(true, "fine");
  });
  // Only the failed check leaves text; the passing one adds nothing.
  EXPECT_EQ(failed.failures, "sum: got 2, expected 3\n");
  EXPECT_EQ(failed.exitStatus, 1);
  const ChildResult killed = RunInChild({}, [](ChildChecks&) { ::raise(SIGKILL); });
  EXPECT_EQ(killed.signal, SIGKILL);
  // A child ended by a signal has no exit status, so the field stays at -1.
  EXPECT_EQ(killed.exitStatus, -1);
}

}  // namespace
}  // namespace test_support
