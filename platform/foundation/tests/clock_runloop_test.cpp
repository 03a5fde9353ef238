#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/clock.h>
#include <platform/foundation/runloop.h>
#include <test_support/support.h>

namespace platform {
namespace {

constexpr double kStart = 1700000000;

using Fired = std::vector<std::pair<std::string, double>>;

// Timers on the main run loop under a virtual clock. Each test cleans up the
// timers it made, so that none fires into a later test.
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock::UseVirtualClock(kStart);
    baseline_ = loop().scheduledCount();
  }
  void TearDown() override {
    EXPECT_EQ(loop().scheduledCount(), baseline_) << "the test left work scheduled";
    clock::UseRealClock();
  }
  static RunLoop& loop() { return RunLoop::main(); }
  std::function<void()> record(std::string what) {
    return [this, what] { fired_.emplace_back(what, clock::Now()); };
  }

  std::size_t baseline_ = 0;
  Fired fired_;
};

TEST_F(RunLoopTest, AdvanceFiresTimersAndDelayedCallsInDateOrderAtTheirOwnDates) {
  auto heartbeat = Timer::scheduledTimer(5, true, [&](Timer& t) {
    EXPECT_EQ(t.fireDate(), clock::Now());
    record("heartbeat")();
  });
  auto once = Timer::scheduledTimer(12, false, [&](Timer&) { record("once")(); });
  loop().performAfterDelay(7.5, record("delayed"));
  EXPECT_EQ(loop().scheduledCount(), baseline_ + 3);
  EXPECT_EQ(loop().nextFireDate(), kStart + 5);

  loop().advance(30);

  Fired expected = {{"heartbeat", kStart + 5},  {"delayed", kStart + 7.5},    {"heartbeat", kStart + 10},
                    {"once", kStart + 12},      {"heartbeat", kStart + 15},   {"heartbeat", kStart + 20},
                    {"heartbeat", kStart + 25}, {"heartbeat", kStart + 30}};
  EXPECT_EQ(fired_, expected);
  EXPECT_EQ(clock::Now(), kStart + 30);
  EXPECT_FALSE(once->isValid());
  EXPECT_TRUE(heartbeat->isValid());
  EXPECT_EQ(heartbeat->fireDate(), kStart + 35);
  EXPECT_EQ(loop().scheduledCount(), baseline_ + 1);
  EXPECT_EQ(loop().nextFireDate(), kStart + 35);
  heartbeat->invalidate();
}

// The delivery pattern: a 1 s tick that schedules a pass 0.1 s later. Work a
// handler schedules within the span fires in the same advance.
TEST_F(RunLoopTest, WorkScheduledByAHandlerFiresWithinTheSameAdvance) {
  std::vector<double> passes;
  auto tick = Timer::scheduledTimer(1, true, [&](Timer&) {
    RunLoop::current().performAfterDelay(0.1, [&] { passes.push_back(clock::Now()); });
  });
  loop().advance(3);
  EXPECT_EQ(passes, (std::vector<double>{(kStart + 1) + 0.1, (kStart + 2) + 0.1}));
  EXPECT_EQ(loop().scheduledCount(), baseline_ + 2);  // the tick and the pass after t+3
  tick->invalidate();
  loop().advance(0.1);
  EXPECT_EQ(passes.size(), 3u);
}

TEST_F(RunLoopTest, EqualFireDatesFireInSchedulingOrder) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  std::vector<std::shared_ptr<Timer>> timers;
  for (const auto& name : names) {
    if (name == "c") {
      loop().performAfterDelay(2, record(name));
    } else {
      timers.push_back(Timer::scheduledTimer(2, false, [this, name](Timer&) { record(name)(); }));
    }
  }
  loop().advance(2);
  ASSERT_EQ(fired_.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(fired_[i].first, names[i]);
    EXPECT_EQ(fired_[i].second, kStart + 2);
  }
}

TEST_F(RunLoopTest, HandlersScheduleAndInvalidateTimersDuringAdvance) {
  std::shared_ptr<Timer> spawned;
  auto victim = Timer::scheduledTimer(5, false, [&](Timer&) { record("victim")(); });
  auto first = Timer::scheduledTimer(1, false, [&](Timer&) {
    record("first")();
    victim->invalidate();
    spawned = Timer::scheduledTimer(2, false, [&](Timer&) { record("spawned")(); });
  });
  int selfStops = 0;
  auto selfStopping = Timer::scheduledTimer(2.5, true, [&](Timer& t) {
    if (++selfStops == 3) t.invalidate();
  });

  loop().advance(10);

  EXPECT_EQ(fired_, (Fired{{"first", kStart + 1}, {"spawned", kStart + 3}}));
  EXPECT_EQ(selfStops, 3);
  EXPECT_FALSE(victim->isValid());
  EXPECT_FALSE(selfStopping->isValid());
}

// A loop that was blocked past several fire dates fires a repeating timer
// once and keeps its phase.
TEST_F(RunLoopTest, MissedFireDatesAreSkippedKeepingThePhase) {
  int fires = 0;
  auto timer = Timer::scheduledTimer(1, true, [&](Timer&) { ++fires; });
  clock::SetVirtualNow(kStart + 10.5);
  EXPECT_TRUE(loop().runOnce());
  EXPECT_EQ(fires, 1);
  EXPECT_EQ(timer->fireDate(), kStart + 11);
  EXPECT_FALSE(loop().runOnce());
  timer->invalidate();
}

TEST_F(RunLoopTest, IntervalsAtOrBelowZeroBecomeTheShortestInterval) {
  for (double interval : {0.0, -5.0, std::nan("")}) {
    auto timer = Timer::timer(interval, true, [](Timer&) {});
    EXPECT_EQ(timer->timeInterval(), 0.0001) << interval;
  }
  int fires = 0;
  auto timer = Timer::scheduledTimer(0, true, [&](Timer&) { ++fires; });
  loop().advance(0.001);  // returns: a zero interval does not fire forever
  EXPECT_NEAR(fires, 10, 1);
  timer->invalidate();
}

TEST_F(RunLoopTest, FireRunsTheHandlerWithoutChangingTheSchedule) {
  std::vector<std::string> seen;
  auto rearm = Timer::scheduledTimer(10, true, [&](Timer& t) { seen.push_back(*t.userInfo().asString()); },
                                     Value("request-1"));
  rearm->fire();
  EXPECT_EQ(seen, std::vector<std::string>{"request-1"});
  EXPECT_TRUE(rearm->isValid());
  EXPECT_EQ(rearm->fireDate(), kStart + 10);

  int onceFires = 0;
  auto once = Timer::scheduledTimer(10, false, [&](Timer&) { ++onceFires; });
  once->fire();
  once->fire();  // an invalid timer does not fire
  EXPECT_EQ(onceFires, 1);
  EXPECT_FALSE(once->isValid());
  EXPECT_EQ(loop().scheduledCount(), baseline_ + 1);

  loop().advance(10);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(onceFires, 1);
  rearm->invalidate();
}

TEST_F(RunLoopTest, InvalidateFromAnotherThreadUnschedulesTheTimer) {
  int fires = 0;
  auto timer = Timer::scheduledTimer(1, true, [&](Timer&) { ++fires; });
  std::thread([&] { timer->invalidate(); }).join();
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(loop().scheduledCount(), baseline_);
  loop().advance(5);
  EXPECT_EQ(fires, 0);
}

TEST_F(RunLoopTest, TasksPostedFromAnotherThreadWakeRunUntilInPostingOrder) {
  std::vector<int> order;
  std::thread poster([&order] {
    // Gives the main thread time to start waiting, so that the posts must wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 100; ++i) DispatchMainAsync([&order, i] { order.push_back(i); });
  });
  const bool done = loop().runUntil([&] { return order.size() == 100; }, 10);
  poster.join();
  EXPECT_TRUE(done);
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST_F(RunLoopTest, TasksPostedDuringAdvanceRunBetweenTimersAtTheTimeTheyArrive) {
  auto first = Timer::scheduledTimer(1, false, [&](Timer&) {
    // A completion from another thread, handed over before the next timer is due.
    std::thread([this] { DispatchMainAsync(record("completion")); }).join();
    record("first")();
  });
  auto second = Timer::scheduledTimer(2, false, [&](Timer&) { record("second")(); });
  loop().advance(5);
  EXPECT_EQ(fired_, (Fired{{"first", kStart + 1}, {"completion", kStart + 1}, {"second", kStart + 2}}));
}

TEST_F(RunLoopTest, RunUntilAnswersTheConditionAfterTheTimeout) {
  EXPECT_FALSE(loop().runUntil([] { return false; }, 0.05));
  EXPECT_TRUE(loop().runUntil([] { return true; }, 0));
  // Work already due runs even when the condition never holds.
  bool ran = false;
  loop().post([&] { ran = true; });
  EXPECT_FALSE(loop().runUntil([] { return false; }, 0.01));
  EXPECT_TRUE(ran);
  // Under the virtual clock, waiting does not move time, so a timer stays put.
  auto timer = Timer::scheduledTimer(1, false, [&](Timer&) { ADD_FAILURE() << "fired without advance"; });
  EXPECT_FALSE(loop().runUntil([] { return false; }, 0.01));
  timer->invalidate();
}

TEST_F(RunLoopTest, EachThreadHasItsOwnLoopAndSeesTheClockWhenItNextRuns) {
  bool mainFired = false;
  auto onMain = Timer::scheduledTimer(0.5, false, [&](Timer&) { mainFired = true; });
  bool workerFired = false;
  std::thread([&] {
    EXPECT_FALSE(RunLoop::isMainThread());
    EXPECT_NE(&RunLoop::current(), &RunLoop::main());
    auto onWorker = Timer::scheduledTimer(1, false, [&](Timer&) { workerFired = true; });
    EXPECT_EQ(RunLoop::current().scheduledCount(), 1u);
    RunLoop::current().advance(1);
  }).join();
  EXPECT_TRUE(RunLoop::isMainThread());
  EXPECT_TRUE(workerFired);
  EXPECT_FALSE(mainFired);
  EXPECT_TRUE(loop().runOnce());  // the main loop now sees t+1
  EXPECT_TRUE(mainFired);
}

// The system clock, for a bounded smoke test of the real waiting path.
class RealClockRunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { clock::UseRealClock(); }
  static RunLoop& loop() { return RunLoop::main(); }
};

TEST_F(RealClockRunLoopTest, TimersFireWhileTheLoopWaits) {
  ASSERT_FALSE(clock::IsVirtual());
  bool fired = false;
  double firedAt = 0;
  auto once = Timer::scheduledTimer(0.01, false, [&](Timer& t) {
    fired = true;
    firedAt = clock::Now();
    EXPECT_GE(firedAt, t.fireDate());
  });
  EXPECT_TRUE(loop().runUntil([&] { return fired; }, 5));

  int ticks = 0;
  auto repeating = Timer::scheduledTimer(0.01, true, [&](Timer&) { ++ticks; });
  EXPECT_TRUE(loop().runUntil([&] { return ticks >= 3; }, 5));
  repeating->invalidate();

  bool delayed = false;
  loop().performAfterDelay(0.01, [&] { delayed = true; });
  loop().runFor(0.05);
  EXPECT_TRUE(delayed);
}

// The clock's mode comes from the environment at first use, so each case runs
// this test program again as a new process with its own environment.
TEST(ClockEnvironmentTest, ModeAndRateComeFromTheEnvironment) {
  struct Case {
    const char* variable;
    const char* value;
    const char* expectedRate;  // "0" is the virtual clock
    const char* start = nullptr;          // PLATFORM_CLOCK_START, when set
    const char* expectedStart = nullptr;  // nullptr: the real time of launch
  };
  const Case cases[] = {
      {"PLATFORM_CLOCK", "virtual", "0"},
      {"PLATFORM_CLOCK", "virtual", "0", "1798729200", "1798729200"},
      {"PLATFORM_CLOCK", "virtual", "0", "86400.5", "86400.5"},
      {"PLATFORM_CLOCK", "virtual", "0", "soon"},
      {"PLATFORM_CLOCK_RATE", "1000", "1000"},
      {"PLATFORM_CLOCK_RATE", "1000", "1000", "1798729200"},  // only a virtual clock takes a start
      {"PLATFORM_CLOCK_RATE", "fast", "1"},
      {"PLATFORM_CLOCK_RATE", "-3", "1"},
      {"PLATFORM_CLOCK", "system", "1"},
  };
  for (const Case& c : cases) {
    test_support::Environment env = {"PLATFORM_CLOCK", "PLATFORM_CLOCK_RATE", "PLATFORM_CLOCK_START",
                                     "CLOCK_TEST_EXPECTED_START", std::string(c.variable) + "=" + c.value,
                                     std::string("CLOCK_TEST_EXPECTED_RATE=") + c.expectedRate};
    if (c.start) env.push_back(std::string("PLATFORM_CLOCK_START=") + c.start);
    if (c.expectedStart) env.push_back(std::string("CLOCK_TEST_EXPECTED_START=") + c.expectedStart);
    const auto run = test_support::RunProcess("/proc/self/exe",
                                              {"--gtest_filter=ClockEnvironmentChild.*", "--gtest_brief=1"}, env, "");
    EXPECT_EQ(run.exitCode, 0) << c.variable << "=" << c.value
                               << " PLATFORM_CLOCK_START=" << (c.start ? c.start : "(unset)") << "\n"
                               << run.out << run.err;
  }
}

// Runs only inside the process that ClockEnvironmentTest starts; ctest leaves
// it out.
TEST(ClockEnvironmentChild, MatchesTheExpectedRate) {
  const char* expected = std::getenv("CLOCK_TEST_EXPECTED_RATE");
  if (!expected) GTEST_SKIP() << "run by ClockEnvironmentTest";
  const double rate = std::atof(expected);
  const double real = static_cast<double>(std::time(nullptr));
  const double now = clock::Now();
  if (const char* start = std::getenv("CLOCK_TEST_EXPECTED_START")) {
    EXPECT_EQ(now, std::atof(start));
  } else {
    EXPECT_NEAR(now, real, 60);  // every mode starts at the real time unless told
  }
  EXPECT_EQ(clock::Rate(), rate);
  EXPECT_EQ(clock::IsVirtual(), rate == 0);
  if (rate == 0) {
    EXPECT_LT(clock::RealSecondsUntil(now + 10), 0);
    EXPECT_EQ(clock::Now(), now);
  } else {
    const double wait = clock::RealSecondsUntil(clock::Now() + 10);
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 10 / rate);
  }
}

}  // namespace
}  // namespace platform
