/*
 * Exercises DispatchQueue, which runs the tasks handed to it one at a time on a thread other than
 * the caller's. The tests cover order, nested calls, tasks that throw, and what happens to waiting
 * tasks when the queue is destroyed or the process exits. Results are mostly kept in plain
 * variables that tasks write and the test reads after sync or waitUntilIdle, so that wait must
 * come before the checks.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/dispatch.h>
#include <platform/foundation/log.h>
#include <test_support/log_observer.h>
#include <test_support/process.h>

namespace platform {
namespace {

TEST(DispatchQueueTest, RunsTasksOneAtATimeInHandOverOrderFromManyThreads) {
  DispatchQueue queue("com.tovelgames.dbqueue");
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  std::vector<std::vector<int>> seen(kThreads);  // touched only on the queue
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> offQueue{false};

  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        queue.async([&, t, i] {
          // fetch_add returns the count before the increment, so anything but 0 means another task
          // is between here and the fetch_sub.
          if (running.fetch_add(1) != 0) overlapped = true;
          if (!queue.isCurrent()) offQueue = true;
          seen[t].push_back(i);
          running.fetch_sub(1);
        });
      }
    });
  }
  // Joining first makes sure all 2000 tasks are handed over before the wait for idle begins.
  for (auto& p : producers) p.join();
  queue.waitUntilIdle();

  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(offQueue);
  EXPECT_FALSE(queue.isCurrent());
  // Order is checked per producer, because how the four producers interleave is up to the
  // scheduler.
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[t][i], i) << "producer " << t;
  }
}

TEST(DispatchQueueTest, SyncWaitsForEarlierTasksAndRunsInlineFromItsOwnTask) {
  DispatchQueue queue("com.tovelgames.dbcallbackqueue");
  EXPECT_EQ(queue.label(), "com.tovelgames.dbcallbackqueue");
  std::vector<std::string> order;  // touched only on the queue, or after sync
  for (int i = 0; i < 50; ++i) queue.async([&] { order.push_back("async"); });
  queue.async([&] {
    // The queue is busy with this very task, so waiting for it to finish would deadlock; sync has
    // to run the function on the spot.
    queue.sync([&] { order.push_back("nested sync"); });  // must not wait for itself
    queue.waitUntilIdle();                                 // nor here
    order.push_back("after nested");
  });
  queue.sync([&] { order.push_back("sync"); });
  // 50 async entries take indexes 0 to 49, the two from the nesting task 50 and 51, and the outer
  // sync 52.
  ASSERT_EQ(order.size(), 53u);
  EXPECT_EQ(order[50], "nested sync");
  EXPECT_EQ(order[51], "after nested");
  EXPECT_EQ(order[52], "sync");
}

TEST(DispatchQueueTest, DestructorRunsTheTasksStillHandedOver) {
  // Declared outside the block so that it outlives the queue, whose destructor still runs tasks
  // that write to it.
  std::atomic<int> ran{0};
  {
    DispatchQueue queue("drain");
    for (int i = 0; i < 1000; ++i) queue.async([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 1000);
}

TEST(DispatchQueueTest, ATaskThatThrowsIsLoggedAndTheQueueGoesOn) {
  std::mutex logMutex;
  std::vector<std::string> logged;
  // The mutex guards the list because the observer can be called from the queue's thread.
  SetLogObserverForTesting([&](const std::string& message) {
    std::lock_guard<std::mutex> lock(logMutex);
    logged.push_back(message);
  });
  DispatchQueue queue("throwing");
  bool after = false;
  queue.async([] { throw std::runtime_error("disk full"); });
  // An int has no what(), so a handler for std::exception alone would miss it.
  queue.async([] { throw 42; });
  queue.async([&] { after = true; });
  queue.sync([] { throw std::logic_error("from sync"); });
  queue.waitUntilIdle();
  // Removed only once the queue is idle, as the observer refers to this test's locals.
  SetLogObserverForTesting({});

  EXPECT_TRUE(after);
  std::lock_guard<std::mutex> lock(logMutex);
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_NE(logged[0].find("throwing"), std::string::npos);
  EXPECT_NE(logged[0].find("disk full"), std::string::npos);
  EXPECT_NE(logged[2].find("from sync"), std::string::npos);
}

// A task that holds the queue's last owner destroys the queue on the queue's
// own thread; the tasks behind it still run.
TEST(DispatchQueueTest, AQueueDestroyedByItsOwnTaskFinishesTheRest) {
  auto queue = std::make_shared<DispatchQueue>("self-destroying");
  std::promise<void> release;
  std::promise<void> lastRan;
  auto released = release.get_future().share();
  // Holds the queue back until release is set, so the tasks behind it are still waiting when this
  // thread gives up its ownership.
  queue->async([released] { released.wait(); });
  queue->async([keep = queue] {});  // the queue dies with this task's captures
  queue->async([&lastRan] { lastRan.set_value(); });
  std::weak_ptr<DispatchQueue> watch = queue;
  // The reset must come before the release. Otherwise the second task could finish while this
  // thread still owns the queue, and the queue would be destroyed here, not on its own thread.
  queue.reset();
  release.set_value();

  auto done = lastRan.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(watch.expired());
}

// At a normal process end a queue that still exists finishes what it holds.
TEST(DispatchQueueTest, ExitWaitsForTheTasksOfQueuesThatStillExist) {
  // mkdtemp writes the real name over the X's, so this must be a writable array.
  char folderTemplate[] = "/tmp/dispatch-exit-XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::filesystem::path folder = folderTemplate;
  const std::filesystem::path file = folder / "written";

  test_support::Process child = test_support::Process::Fork([file] {
    auto* queue = new DispatchQueue("exit-drain");  // never destroyed: only the exit can drain it
    queue->async([file] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // still running when exit() starts
      std::ofstream(file) << "first";
    });
    // Appends, while the first task truncates, so the content "first second" also proves the
    // order.
    queue->async([file] { std::ofstream(file, std::ios::app) << " second"; });
    std::exit(0);
    return 0;
  });
  ASSERT_TRUE(child.wait());
  EXPECT_EQ(child.exitCode(), 0) << child.err();
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "first second");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace platform
