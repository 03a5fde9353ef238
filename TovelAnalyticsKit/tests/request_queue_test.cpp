// The request queue over a real request store: restore, merge, the limit,
// suspension with its re-arm timers, cancel, and restores across launches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <platform/foundation/clock.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/json.h>
#include <platform/foundation/runloop.h>

#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>

#include "sqlite_adaptor_test_peer.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using test_support::DocumentsFile;

std::shared_ptr<TovelAPIRequest> MakeRequest(const std::string& path) {
  auto request = TovelAPIRequest::request();
  request->setBaseURL("https://analytics.example.com");
  request->setPath(path);
  request->setParameters(platform::Dictionary{{"s", "1234"}, {"ts", 1700000000}});
  return request;
}

std::vector<std::string> Paths(const TovelAPIRequestList& requests) {
  std::vector<std::string> paths;
  for (const auto& request : requests) paths.push_back(request->path().value_or("(null)"));
  return paths;
}

// Direct access to the store's file, beside the store's own connection.
class StoreFile {
 public:
  explicit StoreFile(const std::string& path) : path_(path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    Exec("create table if not exists TovelDB (ID integer primary key autoincrement,DATA blob not null,"
         "CLASS_NAME text not null);");
  }
  ~StoreFile() { sqlite3_close(db_); }

  // Rows of requests with paths /stored/0 ... in one transaction.
  void AddRequestRows(int count) {
    Exec("begin");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "insert into TovelDB values (null, ?, 'TovelAPIRequest')", -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
      auto request = MakeRequest("/stored/" + std::to_string(i));
      std::string json = *platform::JSONDataWithObject(platform::Value(request->dictionaryByAddingClassInfo()));
      sqlite3_bind_blob(insert, 1, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("commit");
  }

  std::vector<std::int64_t> Ids() const { return test_support::RowIds(path_); }

  // The stored form of the row with that id.
  std::optional<platform::Dictionary> Row(std::int64_t id) const {
    for (const auto& row : test_support::Rows(path_)) {
      if (row.id != id) continue;
      auto value = platform::JSONObjectWithData(row.data);
      if (value && value->asDictionary()) return *value->asDictionary();
    }
    return std::nullopt;
  }

 private:
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  std::string path_;
  sqlite3* db_ = nullptr;
};

// Holds the store's db queue until released, so that work can be handed over
// while the restore is known not to have run yet. The held task shares the
// gate's state, which may outlive the gate.
class QueueGate {
 public:
  explicit QueueGate(TovelAPISQLiteAdaptor& store) : state_(std::make_shared<State>()) {
    store.dispatchAsyncInQueue([state = state_] {
      std::unique_lock lock(state->mutex);
      state->changed.wait(lock, [&] { return state->open; });
    });
  }
  ~QueueGate() { open(); }
  void open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
  };
  std::shared_ptr<State> state_;
};

class RequestQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::clock::UseVirtualClock(1'700'000'000.0);
    fileName_ = ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".db");
    file_ = std::make_unique<StoreFile>(DocumentsFile(fileName_));
  }
  void TearDown() override {
    if (store_) WaitForStore();
    platform::clock::UseRealClock();
  }

  std::shared_ptr<TovelAPISQLiteAdaptor> Store() {
    if (!store_) store_ = TovelAPISQLiteAdaptor::create(fileName_);
    return store_;
  }
  // Everything handed to the store so far has been written, and every fetch
  // completion has run.
  void WaitForStore() {
    store_->queue().waitUntilIdle();
    store_->callbackQueue().waitUntilIdle();
  }
  std::shared_ptr<TovelAPIRequestQueue> RestoredQueue() {
    auto queue = TovelAPIRequestQueue::initWithPersistanceAdaptor(Store());
    WaitForStore();
    EXPECT_TRUE(queue->didCheckedPersistedRequests());
    return queue;
  }

  std::string fileName_;
  std::unique_ptr<StoreFile> file_;
  std::shared_ptr<TovelAPISQLiteAdaptor> store_;
};

TEST_F(RequestQueueTest, RestoresTheOldestThousandAndTrimsTheRest) {
  struct Case {
    int stored;
    std::size_t restored;
    std::uint64_t limit;
  };
  for (const Case& c : {Case{0, 0, 1000}, Case{3, 3, 1003}, Case{1000, 1000, 2000}, Case{1500, 1000, 2000}}) {
    SCOPED_TRACE(c.stored);
    fileName_ = "restore-" + std::to_string(c.stored) + ".db";
    file_ = std::make_unique<StoreFile>(DocumentsFile(fileName_));
    store_ = nullptr;
    file_->AddRequestRows(c.stored);
    std::vector<std::string> deletes;
    TovelAPISQLiteAdaptorTestPeer::setStatementObserver(*Store(), [&](const std::string& statement) {
      if (statement.rfind("delete", 0) == 0) deletes.push_back(statement);
    });

    auto queue = RestoredQueue();
    TovelAPISQLiteAdaptorTestPeer::setStatementObserver(*Store(), nullptr);
    EXPECT_EQ(deletes.size(), c.stored > 1000 ? 1u : 0u);
    TovelAPIRequestList requests = queue->array();
    ASSERT_EQ(requests.size(), c.restored);
    EXPECT_EQ(queue->queueLimit(), c.limit);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i]->path(), "/stored/" + std::to_string(i));
      EXPECT_EQ(requests[i]->objectId(), static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(requests[i]->state(), TovelAPIRequestStateIdle);
    }
    // The rows beyond the thousandth are gone unsent; the kept ones stay.
    std::vector<std::int64_t> ids = file_->Ids();
    EXPECT_EQ(ids.size(), c.restored);
    if (!ids.empty()) {
      EXPECT_EQ(ids.back(), static_cast<std::int64_t>(c.restored));
    }
  }
}

TEST_F(RequestQueueTest, RestoredRequestsGoAheadOfThoseEnqueuedDuringTheRestore) {
  file_->AddRequestRows(3);
  auto store = Store();
  std::shared_ptr<TovelAPIRequestQueue> queue;
  std::atomic<int> firstRuns = 0, secondRuns = 0;
  std::atomic<bool> secondOnCallbackQueue = false;
  {
    QueueGate gate(*store);
    queue = TovelAPIRequestQueue::initWithPersistanceAdaptor(store);
    queue->enqueueRequest(MakeRequest("/new/0"));
    queue->enqueueRequest(MakeRequest("/new/1"));
    // Only the last consumer handed over before the merge runs.
    queue->getRequestsOnResponse([&](const TovelAPIRequestList&) { ++firstRuns; });
    queue->getRequestsOnResponse([&](const TovelAPIRequestList& requests) {
      ++secondRuns;
      secondOnCallbackQueue = store->callbackQueue().isCurrent();
      EXPECT_EQ(requests.size(), 5u);
    });
    EXPECT_FALSE(queue->didCheckedPersistedRequests());
  }
  WaitForStore();

  EXPECT_THAT(Paths(queue->array()), ElementsAre("/stored/0", "/stored/1", "/stored/2", "/new/0", "/new/1"));
  EXPECT_EQ(queue->queueLimit(), 1003u);
  EXPECT_EQ(firstRuns, 0);
  EXPECT_EQ(secondRuns, 1);
  EXPECT_TRUE(secondOnCallbackQueue);
  EXPECT_FALSE(queue->responseHandler());
  // The two new requests were stored after the restored ones.
  EXPECT_THAT(file_->Ids(), ElementsAre(1, 2, 3, 4, 5));

  // After the merge a consumer runs at once, on the calling thread.
  bool ranHere = false;
  queue->getRequestsOnResponse([&](const TovelAPIRequestList&) { ranHere = true; });
  EXPECT_TRUE(ranHere);
}

TEST_F(RequestQueueTest, AFailedRestoreCountsAsARestoreOfNothing) {
  // A store whose table cannot be read answers the fetch with no list: here
  // TovelDB is a view of a table that is not there.
  test_support::ExecuteOnFile(DocumentsFile("unreadable.db"), "create view TovelDB as select * from Missing");
  auto store = TovelAPISQLiteAdaptor::create("unreadable.db");
  auto queue = TovelAPIRequestQueue::initWithPersistanceAdaptor(store);
  store->queue().waitUntilIdle();
  store->callbackQueue().waitUntilIdle();
  EXPECT_TRUE(queue->didCheckedPersistedRequests());
  EXPECT_EQ(queue->queueLimit(), 1000u);

  // Requests are kept and handed out all the same, without row ids.
  auto request = MakeRequest("/unsaved");
  queue->enqueueRequest(request);
  store->queue().waitUntilIdle();
  TovelAPIRequestList seen;
  queue->getRequestsOnResponse([&](const TovelAPIRequestList& requests) { seen = requests; });
  EXPECT_THAT(seen, ElementsAre(request));
  EXPECT_FALSE(request->objectId());
}

TEST_F(RequestQueueTest, DropsRequestsBeyondTheLimit) {
  auto queue = RestoredQueue();
  queue->setQueueLimit(2);
  auto first = MakeRequest("/0"), second = MakeRequest("/1"), dropped = MakeRequest("/2"), later = MakeRequest("/3");
  queue->enqueueRequest(first);
  queue->enqueueRequest(second);
  queue->enqueueRequest(dropped);
  WaitForStore();
  EXPECT_THAT(queue->array(), ElementsAre(first, second));
  EXPECT_FALSE(dropped->objectId());
  EXPECT_THAT(file_->Ids(), ElementsAre(1, 2));

  queue->dequeueRequest(first);
  queue->enqueueRequest(later);
  WaitForStore();
  EXPECT_THAT(queue->array(), ElementsAre(second, later));
  EXPECT_THAT(file_->Ids(), ElementsAre(2, 3));
}

TEST_F(RequestQueueTest, DequeuesThatVeryObject) {
  auto queue = RestoredQueue();
  auto kept = MakeRequest("/same"), removed = MakeRequest("/same");
  queue->enqueueRequest(kept);
  queue->enqueueRequest(removed);
  // Stored, but never in the list.
  auto outsider = MakeRequest("/outsider");
  Store()->saveObject(outsider);
  WaitForStore();
  ASSERT_THAT(file_->Ids(), ElementsAre(1, 2, 3));

  queue->dequeueRequest(removed);
  queue->dequeueRequest(outsider);
  queue->dequeueRequest(nullptr);
  WaitForStore();
  EXPECT_THAT(queue->array(), ElementsAre(kept));
  EXPECT_THAT(file_->Ids(), ElementsAre(1));
}

// A request answered while its save still waits on the db queue is never
// written, and the row ids stay as if it had never been there.
TEST_F(RequestQueueTest, ARequestDequeuedBeforeItsSaveRanIsNeverWritten) {
  auto queue = RestoredQueue();
  std::promise<void> release;
  Store()->dispatchAsyncInQueue([gate = release.get_future().share()] { gate.wait(); });
  auto answered = MakeRequest("/answered"), kept = MakeRequest("/kept");
  queue->enqueueRequest(answered);
  queue->enqueueRequest(kept);
  queue->dequeueRequest(answered);
  release.set_value();
  WaitForStore();
  EXPECT_FALSE(answered->objectId().has_value());
  EXPECT_THAT(file_->Ids(), ElementsAre(1));
  EXPECT_EQ(kept->objectId(), 1);
}

TEST_F(RequestQueueTest, ASuspendedRequestIsIdleAgainTenSecondsLater) {
  auto queue = RestoredQueue();
  auto request = MakeRequest("/retry");
  queue->enqueueRequest(request);
  WaitForStore();
  auto& loop = platform::RunLoop::current();
  // One-shot timers that earlier tests of this process left on the loop fall
  // due first, so that the count below moves only with this request's timer.
  loop.advance(3600);
  const std::size_t timersBefore = loop.scheduledCount();

  request->setRetryCount(4);
  queue->suspendRequest(request);
  EXPECT_EQ(request->state(), TovelAPIRequestStateSuspended);
  WaitForStore();
  // The row is rewritten from the request's current values.
  EXPECT_EQ(file_->Row(1)->objectForKey("retryCount"), platform::Value(4));

  loop.advance(9.9);
  EXPECT_EQ(request->state(), TovelAPIRequestStateSuspended);
  loop.advance(0.1);
  EXPECT_EQ(request->state(), TovelAPIRequestStateIdle);

  // The timer goes on until a tick finds the request in flight; that tick
  // stops it and leaves the state alone.
  request->setState(TovelAPIRequestStateSuspended);
  loop.advance(10);
  EXPECT_EQ(request->state(), TovelAPIRequestStateIdle);
  EXPECT_EQ(loop.scheduledCount(), timersBefore + 1);
  request->setState(TovelAPIRequestStateInFlight);
  loop.advance(10);
  EXPECT_EQ(request->state(), TovelAPIRequestStateInFlight);
  EXPECT_EQ(loop.scheduledCount(), timersBefore);
}

TEST_F(RequestQueueTest, ARequestSuspendedTwiceHasTwoTimers) {
  auto queue = RestoredQueue();
  auto request = MakeRequest("/twice");
  auto& loop = platform::RunLoop::current();
  const std::size_t timersBefore = loop.scheduledCount();
  queue->suspendRequest(request);
  loop.advance(5);
  queue->suspendRequest(request);
  EXPECT_EQ(loop.scheduledCount(), timersBefore + 2);
  loop.advance(5);  // the first timer's tick
  EXPECT_EQ(request->state(), TovelAPIRequestStateIdle);
  request->setState(TovelAPIRequestStateInFlight);
  loop.advance(10);  // both ticks find it in flight
  EXPECT_EQ(loop.scheduledCount(), timersBefore);
  // A request without a row id is rewritten nowhere.
  WaitForStore();
  EXPECT_TRUE(file_->Ids().empty());
}

TEST_F(RequestQueueTest, CancelMakesEveryQueuedRequestIdle) {
  auto queue = RestoredQueue();
  auto idle = MakeRequest("/idle"), inFlight = MakeRequest("/flight"), suspended = MakeRequest("/suspended");
  auto outsider = MakeRequest("/outsider");
  for (const auto& request : {idle, inFlight, suspended}) queue->enqueueRequest(request);
  inFlight->setState(TovelAPIRequestStateInFlight);
  queue->suspendRequest(suspended);
  outsider->setState(TovelAPIRequestStateInFlight);

  queue->cancelRequests();
  for (const auto& request : queue->array()) EXPECT_TRUE(request->isConsumable()) << *request->path();
  EXPECT_EQ(outsider->state(), TovelAPIRequestStateInFlight);
}

TEST_F(RequestQueueTest, AConsumerMayCallBackIntoTheQueue) {
  auto queue = RestoredQueue();
  queue->enqueueRequest(MakeRequest("/a"));
  std::size_t seenInside = 0;
  queue->getRequestsOnResponse([&](const TovelAPIRequestList&) {
    // The lock is re-entrant: the walk may ask the queue again.
    queue->cancelRequests();
    seenInside = queue->array().size();
  });
  EXPECT_EQ(seenInside, 1u);
}

TEST_F(RequestQueueTest, AQueueWithoutAStoreIsRestoredAtOnce) {
  auto queue = TovelAPIRequestQueue::init();
  EXPECT_TRUE(queue->isCheckedPersistedRequests());
  EXPECT_TRUE(queue->didCheckedPersistedRequests());
  auto request = MakeRequest("/memory");
  queue->enqueueRequest(request);
  bool ran = false;
  queue->getRequestsOnResponse([&](const TovelAPIRequestList& requests) { ran = requests.size() == 1; });
  EXPECT_TRUE(ran);
}

// Two launches of a small app over one app folder: what the first queued just
// before returning from main is restored by the second, oldest first, idle.
TEST(RequestQueueLaunches, RequestsStoredByOneLaunchAreRestoredByTheNext) {
  test_support::TempDir dir;
  const std::vector<std::string> env = {"PLATFORM_APP_CONTAINER=" + (dir / "app"),
                                        "PLATFORM_DEVICE_HOME=" + (dir / "device")};
  auto first = test_support::RunProcess(REQUEST_QUEUE_LAUNCH_PATH, {"save", "first", "3"}, env, "");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto second = test_support::RunProcess(REQUEST_QUEUE_LAUNCH_PATH, {"save", "second", "2"}, env, "");
  ASSERT_EQ(second.exitCode, 0) << second.err;

  auto restore = test_support::RunProcess(REQUEST_QUEUE_LAUNCH_PATH, {"restore"}, env, "");
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(restore.out,
            "/first/0 1 0\n/first/1 2 0\n/first/2 3 0\n"
            "/second/0 4 0\n/second/1 5 0\n");
}

}  // namespace
