// Run loops and timers (NSRunLoop, NSTimer, delayed calls).
//
// Every thread has one run loop, made on first use; RunLoop::main() is the
// main thread's. A run loop runs, on its own thread and only while that thread
// runs it, three kinds of work: timers that are due, delayed calls that are
// due, and tasks posted to it from any thread. Work runs in due order: a
// posted task is due at once, a timer at its fire date.
//
//   auto timer = platform::Timer::scheduledTimer(5.0, true, [](platform::Timer&) { tick(); });
//   platform::RunLoop::current().performAfterDelay(0.1, [] { pass(); });
//   platform::RunLoop::main().post([] { onMain(); });          // from any thread
//   platform::RunLoop::main().runUntil([&] { return done; }, 10.0);
//
// Timers: scheduledTimer() adds the timer to the current thread's run loop,
// which holds it until it is invalidated (a one-shot timer invalidates itself
// after it fires). A repeating timer's next fire date is its last fire date
// plus its interval; fire dates that a blocked loop missed are skipped, as the
// platform does, so a late timer fires once and keeps its phase.
//
// Under the virtual clock (clock.h), advance(seconds) moves the clock forward
// and fires, on the calling thread's run loop, every timer and delayed call
// that falls due within that span, in fire-date order, with the clock set to
// each one's own fire date; tasks posted meanwhile run between them. Other
// threads' run loops see the new time when they next run.
//
// Thread safety: post() and Timer::invalidate() may be called from any
// thread. Scheduling (addTimer, performAfterDelay) and running the loop belong
// to the run loop's own thread. A handler or task may schedule and invalidate
// timers, post tasks and run the loop again (runUntil) from inside; an
// exception that escapes one is logged and the loop goes on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <platform/foundation/value.h>

namespace platform {

class RunLoop;

class Timer : public Object {
 public:
  using Handler = std::function<void(Timer&)>;

  // A timer on the current thread's run loop, first firing `interval` seconds
  // from now. The handler receives the timer (for its userInfo, or to
  // invalidate it).
  static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Handler handler,
                                               Value userInfo = {});
  // A timer that is not scheduled yet; add it with RunLoop::addTimer().
  static std::shared_ptr<Timer> timer(double interval, bool repeats, Handler handler, Value userInfo = {});

  // Stops the timer for good and lets its run loop drop it. Any thread.
  void invalidate();
  bool isValid() const { return valid_.load(); }
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }
  // The next fire date, seconds since 1970 by the process clock.
  double fireDate() const;
  const Value& userInfo() const { return userInfo_; }
  // Fires the timer now, outside its schedule (its next fire date is kept).
  void fire();

  std::string className() const override { return "NSTimer"; }

 private:
  Timer(double interval, bool repeats, Handler handler, Value userInfo);
  friend class RunLoop;

  const double interval_;
  const bool repeats_;
  const Value userInfo_;
  std::atomic<bool> valid_{true};
  // Guards the members below. A run loop's lock, when both are taken, is
  // always taken first.
  mutable std::mutex mutex_;
  Handler handler_;             // dropped on invalidation, so that its captures go with it
  double fireDate_ = 0;
  std::uint64_t sequence_ = 0;  // keeps timers of one fire date in scheduling order
  std::weak_ptr<void> loop_;    // the run loop's state while scheduled on one
};

class RunLoop {
 public:
  // The calling thread's run loop.
  static RunLoop& current();
  // The main thread's run loop: the thread that started the process.
  static RunLoop& main();
  static bool isMainThread();

  // Schedules the timer on this run loop (this loop's thread only).
  void addTimer(const std::shared_ptr<Timer>& timer);
  // A one-shot call `delay` seconds from now (this loop's thread only).
  void performAfterDelay(double delay, std::function<void()> call);
  // Hands a task to this run loop from any thread; it runs when the loop next
  // runs, in posting order, and wakes the loop if it is waiting.
  void post(std::function<void()> task);

  // Runs the loop for good: the host's main loop.
  void run();
  // Runs due work until nothing is due, without waiting. Answers whether
  // anything ran.
  bool runOnce();
  // Runs the loop until the process clock reaches the date, waiting for work
  // in between. Under the virtual clock this is advance(date - now).
  void runUntilDate(double secondsSince1970);
  // Runs the loop for the given span of process-clock time.
  void runFor(double seconds);
  // Runs the loop until the condition holds (it is tested after every piece
  // of work, and every few milliseconds while the loop waits, since another
  // thread may make it hold without posting) or `realTimeoutSeconds` real
  // seconds have passed. Answers the
  // condition's last value. Under the virtual clock time does not move: only
  // posted tasks and work already due run.
  bool runUntil(const std::function<bool()>& condition, double realTimeoutSeconds);
  // Under the virtual clock: moves the clock forward by `seconds`, firing due
  // timers and delayed calls in fire-date order (see above). Under a real
  // clock: runs the loop for that long.
  void advance(double seconds);

  // How many timers and delayed calls wait on this loop.
  std::size_t scheduledCount() const;
  // The fire date of the earliest of them (seconds since 1970 by the process
  // clock), or nothing when none waits.
  std::optional<double> nextFireDate() const;

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

 private:
  RunLoop();
  friend class Timer;
  struct State;
  std::shared_ptr<State> state_;
};

// Runs the call on the main thread's run loop (the platform's main queue).
void DispatchMainAsync(std::function<void()> call);

}  // namespace platform
