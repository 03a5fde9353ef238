// Serial dispatch queues: one worker thread per queue over a FIFO of tasks.
//
// Every live queue is also in a process-wide registry, so that an exit hook
// can let each finish the tasks already handed to it: a store's queue must
// not lose a write because the host returned from main.
#include <platform/foundation/dispatch.h>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <platform/foundation/autorelease_pool.h>
#include <platform/foundation/log.h>

namespace platform {
namespace queue_detail {

struct Core {
  std::string label;
  std::mutex mutex;
  std::condition_variable work;  // the worker waits here for tasks
  std::condition_variable idle;  // sync(), waitUntilIdle() and the exit hook wait here
  std::deque<std::function<void()>> tasks;
  // Tasks run in order, so "task n has run" is "finished >= n".
  std::uint64_t handedOver = 0;
  std::uint64_t finished = 0;
  bool stopping = false;
  // The tickets that waiters wait for. The worker wakes them only once the
  // lowest has run: waking them after every task would cost the worker a
  // wake-up and a context switch per task while someone waits for the queue.
  std::multiset<std::uint64_t> waitTargets;

  bool idleLocked() const { return finished >= handedOver; }
  // Waits, with the lock held, until task `target` has run.
  void waitForLocked(std::unique_lock<std::mutex>& lock, std::uint64_t target) {
    auto registered = waitTargets.insert(target);
    idle.wait(lock, [&] { return finished >= target; });
    waitTargets.erase(registered);
  }
};

namespace {

thread_local Core* tCurrentQueue = nullptr;

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<Core>> live;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // never destroyed: used by the exit hook
  return *registry;
}

void RunGuarded(const std::string& label, const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    Log("DispatchQueue " + label + ": a task threw an exception: " + e.what());
  } catch (...) {
    Log("DispatchQueue " + label + ": a task threw an exception");
  }
}

// At a normal end of the process, each queue still registered finishes its
// tasks. Tasks may hand work to other queues, so passes repeat until one finds
// every queue idle. A queue whose own task called exit() cannot be waited for.
void DrainAllQueues() {
  for (;;) {
    std::vector<std::shared_ptr<Core>> queues;
    {
      std::lock_guard<std::mutex> lock(TheRegistry().mutex);
      queues = TheRegistry().live;
    }
    bool waited = false;
    for (auto& core : queues) {
      if (core.get() == tCurrentQueue) continue;
      std::unique_lock<std::mutex> lock(core->mutex);
      if (core->idleLocked()) continue;
      waited = true;
      // Tasks handed over meanwhile are waited for by the next pass.
      core->waitForLocked(lock, core->handedOver);
    }
    if (!waited) return;
  }
}

// A forked child has none of the parent's worker threads: its copies of the
// parent's queues can run nothing, so the child's exit must not wait on them.
void ForkPrepare() { TheRegistry().mutex.lock(); }
void ForkParent() { TheRegistry().mutex.unlock(); }
void ForkChild() {
  // The vanished workers still "own" their cores, so nothing is freed here.
  TheRegistry().live.clear();
  TheRegistry().mutex.unlock();
}

void InstallProcessHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(DrainAllQueues);
    pthread_atfork(ForkPrepare, ForkParent, ForkChild);
  });
}

void Register(const std::shared_ptr<Core>& core) {
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  TheRegistry().live.push_back(core);
}

void Unregister(const Core* core) {
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  auto& live = TheRegistry().live;
  live.erase(std::remove_if(live.begin(), live.end(), [&](const auto& c) { return c.get() == core; }), live.end());
}

void Work(std::shared_ptr<Core> core) {
  tCurrentQueue = core.get();
  // The kernel keeps 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), core->label.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(core->mutex);
  for (;;) {
    core->work.wait(lock, [&] { return !core->tasks.empty() || core->stopping; });
    if (core->tasks.empty()) break;  // stopping, and drained
    std::function<void()> task = std::move(core->tasks.front());
    core->tasks.pop_front();
    lock.unlock();
    {
      // Each task has a pool of its own, drained when it ends, as on the
      // device; its captures go with it.
      AutoreleasePool pool;
      RunGuarded(core->label, task);
      // The task's captures go before it counts as run, so a waiter sees all
      // of its effects; they may hold the queue's last owner (see
      // ~DispatchQueue).
      task = nullptr;
    }
    lock.lock();
    ++core->finished;
    if (!core->waitTargets.empty() && core->finished >= *core->waitTargets.begin()) core->idle.notify_all();
  }
  lock.unlock();
  Unregister(core.get());
  tCurrentQueue = nullptr;
}

}  // namespace
}  // namespace queue_detail

struct DispatchQueue::State : queue_detail::Core {
  std::thread thread;
};

DispatchQueue::DispatchQueue(std::string label) : state_(std::make_shared<State>()) {
  queue_detail::InstallProcessHooks();
  state_->label = std::move(label);
  std::shared_ptr<queue_detail::Core> core = state_;
  queue_detail::Register(core);
  try {
    state_->thread = std::thread(queue_detail::Work, core);
  } catch (...) {
    queue_detail::Unregister(core.get());
    throw;
  }
}

DispatchQueue::~DispatchQueue() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work.notify_all();
  if (!state_->thread.joinable()) return;
  if (isCurrent()) {
    // Destroyed by one of its own tasks: the worker cannot wait for itself,
    // so it finishes the remaining tasks on its own and then ends.
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

const std::string& DispatchQueue::label() const { return state_->label; }

void DispatchQueue::async(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    ++state_->handedOver;
  }
  state_->work.notify_one();
}

void DispatchQueue::sync(const std::function<void()>& task) {
  if (!task) return;
  if (isCurrent()) {
    queue_detail::RunGuarded(state_->label, task);
    return;
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->tasks.push_back([&task] { task(); });
  const std::uint64_t ticket = ++state_->handedOver;
  state_->work.notify_one();
  state_->waitForLocked(lock, ticket);
}

void DispatchQueue::waitUntilIdle() {
  if (isCurrent()) return;  // the queue's own task cannot wait for itself
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->waitForLocked(lock, state_->handedOver);
}

bool DispatchQueue::isCurrent() const { return queue_detail::tCurrentQueue == state_.get(); }

}  // namespace platform
