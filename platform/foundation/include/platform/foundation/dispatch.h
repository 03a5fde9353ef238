// Serial dispatch queues (dispatch_queue_create with a serial attribute).
//
// A queue runs its tasks one at a time, in the order they were handed over,
// on a thread of its own (named after the label). async() returns at once;
// sync() waits until the task has run. A task that the queue runs may hand
// further tasks to it.
//
//   platform::DispatchQueue queue("com.example.dbqueue");
//   queue.async([] { writeRow(); });
//   queue.sync([] {});   // everything handed over before has run
//
// Destroying a queue runs the tasks still handed over, then ends its thread;
// a queue destroyed by one of its own tasks lets its thread finish the
// remaining tasks on its own. At a normal end of the process (return from
// main, exit), every queue that still exists finishes the tasks already handed
// to it before the process goes.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class DispatchQueue {
 public:
  explicit DispatchQueue(std::string label);
  ~DispatchQueue();

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const;
  void async(std::function<void()> task);
  // Runs the task on the queue and waits for it. Calling sync() from a task of
  // the same queue runs the task at once instead of waiting for itself.
  void sync(const std::function<void()>& task);
  // Waits until every task handed over so far has run.
  void waitUntilIdle();
  // Whether the calling thread is this queue's thread.
  bool isCurrent() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
