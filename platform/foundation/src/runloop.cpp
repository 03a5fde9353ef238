// Run loops and timers.
//
// A loop's state is a queue of posted tasks and an ordered map of scheduled
// timers keyed by (fire date, sequence), both under one mutex with a condition
// variable that post() and scheduling signal. The mutex is never held while a
// handler or task runs: handlers schedule and invalidate timers, post tasks
// and may run the loop again.
#include <platform/foundation/runloop.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include <platform/foundation/autorelease_pool.h>
#include <platform/foundation/clock.h>
#include <platform/foundation/log.h>

namespace platform {
namespace {

// The platform's shortest timer interval; it also keeps a zero or negative
// interval from firing forever within one instant.
constexpr double kMinimumInterval = 0.0001;

double ClampInterval(double seconds) { return seconds >= kMinimumInterval ? seconds : kMinimumInterval; }

using Steady = std::chrono::steady_clock;

// The longest single wait; the loop looks again after it.
constexpr double kLongestWait = 3600;
// How often runUntil() looks at its condition while nothing wakes the loop.
constexpr double kConditionPoll = 0.01;

// A real wait of `seconds` from now, capped so that huge or infinite spans do
// not overflow the clock's arithmetic (the loop waits again after a cap).
Steady::time_point RealTimeAfter(Steady::time_point now, double seconds) {
  if (!(seconds > 0)) return now;
  if (seconds > kLongestWait) seconds = kLongestWait;
  return now + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

// The real time `seconds` from now; a span beyond any test or host wait
// (or infinity) means no deadline.
Steady::time_point Deadline(double seconds) {
  const Steady::time_point now = Steady::now();
  if (!(seconds > 0)) return now;
  if (seconds > 1e9) return Steady::time_point::max();
  return now + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

template <class Call>
void RunGuarded(const char* what, Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    Log(std::string("RunLoop: ") + what + " threw an exception: " + e.what());
  } catch (...) {
    Log(std::string("RunLoop: ") + what + " threw an exception");
  }
}

}  // namespace

struct RunLoop::State : std::enable_shared_from_this<RunLoop::State> {
  using Key = std::pair<double, std::uint64_t>;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t changes = 0;  // bumped on every post and scheduling, for waiters
  std::deque<std::function<void()>> tasks;
  std::map<Key, std::shared_ptr<Timer>> timers;
  std::uint64_t nextSequence = 1;

  void signalLocked() {
    ++changes;
    changed.notify_all();
  }

  // Puts the timer in the map at the date; takes the timer's lock, so the
  // caller holds this loop's lock (the order both locks are always taken in).
  void insertLocked(const std::shared_ptr<Timer>& timer, double date) {
    std::lock_guard<std::mutex> timerLock(timer->mutex_);
    timer->fireDate_ = date;
    timer->sequence_ = nextSequence++;
    timer->loop_ = shared_from_this();
    timers.emplace(Key{date, timer->sequence_}, timer);
  }

  // Runs one piece of due work: the oldest posted task, else the earliest
  // timer due by `horizon`. With `moveClock`, the virtual clock is set to the
  // timer's fire date first. Answers whether anything ran.
  bool runOne(double horizon, bool moveClock) {
    std::function<void()> task;
    std::shared_ptr<Timer> timer;
    double date = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!tasks.empty()) {
        task = std::move(tasks.front());
        tasks.pop_front();
      } else if (!timers.empty() && timers.begin()->first.first <= horizon) {
        date = timers.begin()->first.first;
        timer = std::move(timers.begin()->second);
        timers.erase(timers.begin());
      } else {
        return false;
      }
    }
    // Each piece of work is one turn of the loop, with a pool of its own that
    // is drained when the turn ends.
    AutoreleasePool turn;
    if (task) {
      RunGuarded("a posted task", task);
      return true;
    }
    if (moveClock) clock::SetVirtualNow(date);
    fireScheduled(timer);
    return true;
  }

  // Fires a timer taken out of the map, then puts a repeating one back at
  // its next fire date (unless it was invalidated meanwhile).
  void fireScheduled(const std::shared_ptr<Timer>& timer) {
    Timer::Handler handler;
    {
      std::lock_guard<std::mutex> timerLock(timer->mutex_);
      if (!timer->valid_.load()) return;
      handler = timer->handler_;
    }
    if (handler) RunGuarded("a timer handler", [&] { handler(*timer); });
    if (!timer->repeats_) {
      timer->invalidate();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    double next;
    {
      std::lock_guard<std::mutex> timerLock(timer->mutex_);
      // invalidate() clears valid_ under the timer's lock before it looks for
      // the timer in a map, so checking here, under both locks, cannot miss it.
      if (!timer->valid_.load() || timer->loop_.lock().get() != this) return;
      const double interval = timer->interval_;
      next = timer->fireDate_ + interval;
      const double now = clock::Now();
      if (next <= now) {
        // Fire dates the loop missed are skipped, keeping the timer's phase.
        next = timer->fireDate_ + (std::floor((now - timer->fireDate_) / interval) + 1) * interval;
        while (next <= now) next += interval;
      }
    }
    insertLocked(timer, next);
    signalLocked();
  }

  // Runs work until `finished()` holds or the real deadline passes, waiting
  // in between for a post or (under a real clock) the next fire date or
  // `untilDate`, and at most `pollSeconds`: a condition may also change on
  // another thread without a post to this loop. Answers `finished()`'s last
  // value.
  bool runWaiting(const std::function<bool()>& finished, Steady::time_point deadline, double untilDate,
                  double pollSeconds) {
    for (;;) {
      if (finished()) return true;
      const bool ran = runOne(clock::Now(), false);
      const Steady::time_point now = Steady::now();
      if (now >= deadline) return finished();
      if (ran) continue;

      std::unique_lock<std::mutex> lock(mutex);
      if (!tasks.empty()) continue;
      Steady::time_point until = RealTimeAfter(now, pollSeconds);
      if (deadline < until) until = deadline;
      if (!clock::IsVirtual()) {
        if (!timers.empty()) {
          Steady::time_point due = RealTimeAfter(now, clock::RealSecondsUntil(timers.begin()->first.first));
          if (due < until) until = due;
        }
        if (std::isfinite(untilDate)) {
          Steady::time_point due = RealTimeAfter(now, clock::RealSecondsUntil(untilDate));
          if (due < until) until = due;
        }
      }
      const std::uint64_t seen = changes;
      changed.wait_until(lock, until, [&] { return changes != seen; });
    }
  }
};

// ---- Timer ----

Timer::Timer(double interval, bool repeats, Handler handler, Value userInfo)
    : interval_(ClampInterval(interval)),
      repeats_(repeats),
      userInfo_(std::move(userInfo)),
      handler_(std::move(handler)),
      fireDate_(clock::Now() + interval_) {}

std::shared_ptr<Timer> Timer::timer(double interval, bool repeats, Handler handler, Value userInfo) {
  return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(handler), std::move(userInfo)));
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Handler handler, Value userInfo) {
  auto timer = Timer::timer(interval, repeats, std::move(handler), std::move(userInfo));
  RunLoop::current().addTimer(timer);
  return timer;
}

void Timer::invalidate() {
  // Declared first so that it goes last: the loop's reference may be the
  // timer's only owner, and nothing of the timer is touched after it goes.
  std::shared_ptr<Timer> keepAlive;
  Handler handler;  // destroyed outside every lock: its captures may do anything
  std::shared_ptr<RunLoop::State> loop;
  {
    std::lock_guard<std::mutex> timerLock(mutex_);
    valid_.store(false);
    handler = std::move(handler_);
    handler_ = nullptr;
    loop = std::static_pointer_cast<RunLoop::State>(loop_.lock());
    loop_.reset();
  }
  if (!loop) return;
  std::lock_guard<std::mutex> lock(loop->mutex);
  RunLoop::State::Key key;
  {
    std::lock_guard<std::mutex> timerLock(mutex_);
    key = {fireDate_, sequence_};
  }
  auto it = loop->timers.find(key);
  if (it != loop->timers.end() && it->second.get() == this) {
    keepAlive = std::move(it->second);
    loop->timers.erase(it);
    loop->signalLocked();
  }
}

double Timer::fireDate() const {
  std::lock_guard<std::mutex> timerLock(mutex_);
  return fireDate_;
}

void Timer::fire() {
  Handler handler;
  {
    std::lock_guard<std::mutex> timerLock(mutex_);
    if (!valid_.load()) return;
    handler = handler_;
  }
  if (handler) RunGuarded("a timer handler", [&] { handler(*this); });
  if (!repeats_) invalidate();
}

// ---- RunLoop ----

RunLoop::RunLoop() : state_(std::make_shared<State>()) {}

RunLoop::~RunLoop() {
  // A thread's loop goes with its thread: its timers can never fire again.
  std::map<State::Key, std::shared_ptr<Timer>> timers;
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    timers.swap(state_->timers);
    tasks.swap(state_->tasks);
  }
  for (auto& entry : timers) entry.second->invalidate();
}

RunLoop& RunLoop::main() {
  // Never destroyed: other threads post to it up to the very end of the process.
  static RunLoop* const loop = new RunLoop();
  return *loop;
}

RunLoop& RunLoop::current() {
  if (isMainThread()) return main();
  thread_local std::unique_ptr<RunLoop> loop;
  if (!loop) loop.reset(new RunLoop());
  return *loop;
}

bool RunLoop::isMainThread() { return gettid() == getpid(); }

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
  if (!timer) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  double date;
  {
    std::lock_guard<std::mutex> timerLock(timer->mutex_);
    // An invalid timer stays unscheduled; one already on a loop stays where it is.
    if (!timer->valid_.load() || !timer->loop_.expired()) return;
    date = timer->fireDate_;
  }
  state_->insertLocked(timer, date);
  state_->signalLocked();
}

void RunLoop::performAfterDelay(double delay, std::function<void()> call) {
  if (!call) return;
  addTimer(Timer::timer(delay, false, [call = std::move(call)](Timer&) { call(); }));
}

void RunLoop::post(std::function<void()> task) {
  if (!task) return;
  const std::shared_ptr<State> state = state_;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->tasks.push_back(std::move(task));
    ++state->changes;
  }
  // Woken after the lock is released, so the loop's thread does not wake
  // only to wait for the lock that the posting thread still holds.
  state->changed.notify_all();
}

bool RunLoop::runOnce() {
  // The horizon is fixed at the start, so a timer whose handler outlasts its
  // interval cannot keep this call from returning.
  const double horizon = clock::Now();
  bool any = false;
  while (state_->runOne(horizon, false)) any = true;
  return any;
}

void RunLoop::runUntilDate(double secondsSince1970) {
  if (std::isnan(secondsSince1970)) {
    runOnce();
    return;
  }
  if (clock::IsVirtual()) {
    advance(secondsSince1970 - clock::Now());
    return;
  }
  state_->runWaiting([&] { return clock::Now() >= secondsSince1970; }, Steady::time_point::max(),
                     secondsSince1970, kLongestWait);
  // A loop that woke late still owes the work that fell due before the date.
  while (state_->runOne(secondsSince1970, false)) {
  }
}

void RunLoop::run() { runUntilDate(std::numeric_limits<double>::infinity()); }

void RunLoop::runFor(double seconds) {
  if (!(seconds > 0)) {
    runOnce();
    return;
  }
  runUntilDate(clock::Now() + seconds);
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double realTimeoutSeconds) {
  auto finished = [&] { return condition ? condition() : false; };
  return state_->runWaiting(finished, Deadline(realTimeoutSeconds), std::numeric_limits<double>::quiet_NaN(),
                            kConditionPoll);
}

void RunLoop::advance(double seconds) {
  if (!clock::IsVirtual()) {
    runFor(seconds);
    return;
  }
  const double target = clock::Now() + (seconds > 0 ? seconds : 0);
  if (!std::isfinite(target)) {
    runOnce();
    return;
  }
  // Posted tasks first, then each timer due within the span at its own date;
  // what a handler schedules within the span is found on the next step.
  while (state_->runOne(target, true)) {
  }
  clock::SetVirtualNow(target);
  runOnce();
}

std::size_t RunLoop::scheduledCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->timers.size();
}

std::optional<double> RunLoop::nextFireDate() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->timers.empty()) return std::nullopt;
  return state_->timers.begin()->first.first;
}

void DispatchMainAsync(std::function<void()> call) { RunLoop::main().post(std::move(call)); }

}  // namespace platform
