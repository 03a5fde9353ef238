// The network manager over the real HTTP adaptor, a real request store and
// the local analytics service, on the virtual clock: the tick and its gate,
// every outcome of the failure rules, and the pass that waits for the
// restore.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <platform/foundation/clock.h>
#include <platform/foundation/device.h>
#include <platform/foundation/runloop.h>

#include <TovelAnalyticsKit/TovelAPINetworkManager.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>

#include "network_test_support.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using test_support::CountingAdaptor;
using test_support::RecordingDelegate;
using test_support::RunMainUntil;
using test_support::ServiceReport;

// Named after the running test, so that reports stored by one test are not restored into the
// manager of another.
std::string StoreFileName() {
  return std::string("delivery-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite";
}

// Network answers come from a real service and are waited for, while ticks, the gate and the
// re-arm are reached by advancing the virtual clock. A test therefore alternates between advance
// and WaitForOutcomes.
class NetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ProcessAppContainer();
    platform::clock::UseVirtualClock(1700000000);
    service = test_support::StartService();
    ASSERT_TRUE(service->ok());
    file = test_support::DocumentsFile(StoreFileName());
    store = TovelAPISQLiteAdaptor::create(StoreFileName());
    MakeManager(store);
  }

  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and then there may be no manager yet.
    if (manager) manager->stop();
    // Reachability is a fact of the one current device, not of the fixture, so a test that went
    // offline would otherwise leave later ones offline.
    platform::Device::current().setFact("NetworkReachable", true);
  }

  // Replaces adaptor, manager and delegate together, so send counts, the run of failures and the
  // recorded outcomes all start afresh.
  void MakeManager(std::shared_ptr<TovelAPIPersistanceAdaptor> persistance, bool waitForRestore = true) {
    adaptor = std::make_shared<CountingAdaptor>();
    manager = TovelAPINetworkManager::initWithNetworkAdaptor(adaptor, std::move(persistance));
    delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    // A delivery pass waits for the restore, so waiting here first lets a test expect its sends
    // right after the gate.
    if (waitForRestore) {
      ASSERT_TRUE(RunMainUntil([&] { return manager->requestQueue()->isCheckedPersistedRequests(); }));
    }
  }

  // Returns the very object that was queued, which lets tests follow its state and compare it with
  // the one the delegate receives.
  std::shared_ptr<TovelAPIRequest> Queue(const std::string& code) {
    auto request = ServiceReport(*service, code);
    manager->sendRequest(request);
    return request;
  }

  // One tick and its delivery pass, without the consumer timer.
  void Pass() {
    manager->consumeRequests();
    platform::RunLoop::main().advance(TovelAPINetworkManager::kConsumeGate);
  }

  // The count is the total since the delegate was made, not the number of new outcomes: a second
  // wait in the same test asks for 2, not 1.
  bool WaitForOutcomes(std::size_t count) {
    return RunMainUntil([&] { return delegate->outcomes.size() >= count; });
  }

  std::vector<std::int64_t> Codes() const {
    std::vector<std::int64_t> codes;
    for (const auto& outcome : delegate->outcomes) codes.push_back(outcome.code());
    return codes;
  }

  std::vector<std::string> ServiceCodes() const {
    std::vector<std::string> codes;
    for (const auto& report : service->reports()) codes.push_back(report["code"].get<std::string>());
    return codes;
  }

  // Saves and deletes run on the store's own queue. Reading the file before that queue is idle
  // could miss a change already asked for.
  std::size_t StoredRows() {
    store->queue().waitUntilIdle();
    return test_support::Rows(file).size();
  }

  std::unique_ptr<test_support::AnalyticsService> service;
  std::string file;
  std::shared_ptr<TovelAPISQLiteAdaptor> store;
  std::shared_ptr<CountingAdaptor> adaptor;
  std::shared_ptr<TovelAPINetworkManager> manager;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(NetworkManagerTest, DeliveryOnSendsQueuedReportsAtEachTickAndRemovesTheAcceptedOnes) {
  auto first = Queue("ses");
  // The row is written when the report is queued, before delivery is started, so a report survives
  // a run in which nothing is sent.
  EXPECT_EQ(StoredRows(), 1u);
  manager->start();
  ASSERT_NE(manager->periodicRequestConsumerTimer(), nullptr);
  // start() makes its first tick at once, which suspends the adaptor; nothing is sent until the
  // gate has passed.
  EXPECT_EQ(adaptor->suspends, 1);
  EXPECT_EQ(adaptor->sends, 0);
  platform::RunLoop::main().advance(0.1);
  ASSERT_TRUE(WaitForOutcomes(1));

  const auto& outcome = delegate->outcomes[0];
  EXPECT_EQ(outcome.request, first);
  EXPECT_EQ(outcome.error, nullptr);
  ASSERT_TRUE(outcome.response.isData());
  EXPECT_EQ(std::string(outcome.response.asData()->begin(), outcome.response.asData()->end()), R"({"received":1})");
  EXPECT_TRUE(manager->requestQueue()->array().empty());
  EXPECT_EQ(StoredRows(), 0u);

  // A report made while delivery is on goes out with the next tick.
  Queue("evt");
  // The advances so far add up to 0.9 seconds, short of the second tick. The next 0.3 bring them
  // to 1.2, past both that tick and its gate.
  platform::RunLoop::main().advance(0.8);
  EXPECT_EQ(adaptor->suspends, 1);
  EXPECT_EQ(adaptor->sends, 1);
  platform::RunLoop::main().advance(0.3);
  EXPECT_EQ(adaptor->suspends, 2);
  EXPECT_EQ(adaptor->sends, 2);
  ASSERT_TRUE(WaitForOutcomes(2));
  EXPECT_THAT(ServiceCodes(), ElementsAre("ses", "evt"));
  EXPECT_THAT(Codes(), ElementsAre(0, 0));
}

TEST_F(NetworkManagerTest, AnAcceptedReportsRowGoesBeforeTheMainThreadHearsOfIt) {
  // The single refusal falls on the report queued first, as the requests go out in queue order.
  service->command("status 500 1");
  auto refused = Queue("ses");
  auto accepted = Queue("evt");
  ASSERT_EQ(StoredRows(), 2u);
  Pass();
  // From here the main thread runs nothing until both answers are in: a kill
  // now must not find the accepted report stored, to be sent again.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while ((service->reportCount() < 2 || StoredRows() != 1) && std::chrono::steady_clock::now() < until) {
    // Sleeping instead of running the main loop is the point: with the main thread blocked, a row
    // that disappears must have been deleted from another thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(service->reportCount(), 2u);
  EXPECT_EQ(StoredRows(), 1u);
  EXPECT_EQ(test_support::Rows(file).size(), 1u);

  // The delegate then hears of both in order, and the refused one is
  // suspended as ever, its row kept.
  ASSERT_TRUE(WaitForOutcomes(2));
  // Both answers were in before the main loop ran again, yet the delegate hears of them in the
  // order of sending.
  EXPECT_EQ(delegate->outcomes[0].request, refused);
  EXPECT_EQ(delegate->outcomes[1].request, accepted);
  EXPECT_THAT(Codes(), ElementsAre(platform::URLErrorBadServerResponse, 0));
  EXPECT_THAT(manager->requestQueue()->array(), ElementsAre(refused));
  EXPECT_EQ(refused->state(), TovelAPIRequestStateSuspended);
  EXPECT_EQ(StoredRows(), 1u);
}

TEST_F(NetworkManagerTest, StartTwiceKeepsOneTimerAndTheSecondPassSkipsStartedRequests) {
  Queue("apa");
  Queue("ses");
  manager->start();
  auto timer = manager->periodicRequestConsumerTimer();
  manager->start();
  EXPECT_EQ(manager->periodicRequestConsumerTimer(), timer);
  // Each start() ticks at once, even when the timer already exists, hence two suspends before any
  // time has passed.
  EXPECT_EQ(adaptor->suspends, 2);

  platform::RunLoop::main().advance(0.1);
  // Both ticks have their pass, but the first one puts the two requests in flight and the second
  // skips them: two passes, two sends, not four.
  EXPECT_EQ(adaptor->executes, 2);
  EXPECT_EQ(adaptor->sends, 2);
  ASSERT_TRUE(WaitForOutcomes(2));
  EXPECT_THAT(ServiceCodes(), ElementsAre("apa", "ses"));

  platform::RunLoop::main().advance(1.0);
  // One timer adds one tick, 2 + 1 = 3. A second timer left running would have made it 4.
  EXPECT_EQ(adaptor->suspends, 3);
}

TEST_F(NetworkManagerTest, StopWithinTheGateStillRunsThePassAndNoTickFollows) {
  Queue("evt");
  manager->start();
  // Stopping drops the timer but not the pass that the first tick has already scheduled. Without
  // that pass the adaptor would remain suspended and the report unsent.
  manager->stop();
  EXPECT_EQ(manager->periodicRequestConsumerTimer(), nullptr);
  platform::RunLoop::main().advance(0.1);
  EXPECT_TRUE(adaptor->isExecutingRequests());
  ASSERT_TRUE(WaitForOutcomes(1));
  platform::RunLoop::main().advance(5.0);
  EXPECT_EQ(adaptor->suspends, 1);
  EXPECT_EQ(adaptor->sends, 1);
}

TEST_F(NetworkManagerTest, FirstFailureSuspendsUntilTheReArmAndASuccessEmptiesTheSuspendList) {
  service->command("status 500 1");
  auto request = Queue("evt");
  Pass();
  ASSERT_TRUE(WaitForOutcomes(1));
  EXPECT_EQ(delegate->outcomes[0].code(), -1011);
  EXPECT_TRUE(delegate->outcomes[0].response.isNothing());
  EXPECT_EQ(request->state(), TovelAPIRequestStateSuspended);
  EXPECT_THAT(manager->suspendList(), ElementsAre(request));
  EXPECT_EQ(StoredRows(), 1u);

  // This pass finds the request suspended and skips it, so the send count stays at 1.
  Pass();
  EXPECT_EQ(adaptor->sends, 1);
  // The re-arm turns suspended requests idle again, which is what allows the next pass to pick
  // them up.
  platform::RunLoop::main().advance(TovelAPIRequestQueue::kReArmInterval);
  EXPECT_EQ(request->state(), TovelAPIRequestStateIdle);
  Pass();
  ASSERT_TRUE(WaitForOutcomes(2));
  EXPECT_EQ(delegate->outcomes[1].code(), 0);
  // The success clears the whole suspend list, not merely the state of the request.
  EXPECT_TRUE(manager->suspendList().empty());
  EXPECT_TRUE(manager->requestQueue()->array().empty());
  EXPECT_EQ(StoredRows(), 0u);
  EXPECT_EQ(adaptor->cancels, 0);
}

TEST_F(NetworkManagerTest, SecondFailureWhileListedLeavesTheRequestInFlightUntilACancel) {
  service->command("status 500 2");
  auto request = Queue("evt");
  Pass();
  ASSERT_TRUE(WaitForOutcomes(1));
  // The re-arm changes the state and leaves the request on the suspend list, so the next failure
  // finds it already listed.
  platform::RunLoop::main().advance(TovelAPIRequestQueue::kReArmInterval);
  Pass();
  ASSERT_TRUE(WaitForOutcomes(2));
  EXPECT_THAT(Codes(), ElementsAre(-1011, -1011));
  // A failure of a listed request does not suspend it again. It keeps the in-flight state from the
  // pass, and as the re-arm wakes suspended requests only, it would stay there.
  EXPECT_EQ(request->state(), TovelAPIRequestStateInFlight);
  EXPECT_THAT(manager->suspendList(), ElementsAre(request));

  // No re-arm and no pass starts it again.
  platform::RunLoop::main().advance(3 * TovelAPIRequestQueue::kReArmInterval);
  Pass();
  EXPECT_EQ(adaptor->sends, 2);

  // The cancel is the way out: it sets the request back to idle, and the next pass sends it a
  // third time, now with the two refusals used up.
  manager->cancelRequests();
  EXPECT_EQ(request->state(), TovelAPIRequestStateIdle);
  Pass();
  ASSERT_TRUE(WaitForOutcomes(3));
  EXPECT_EQ(delegate->outcomes[2].code(), 0);
  EXPECT_EQ(service->reportCount(), 3u);
}

TEST_F(NetworkManagerTest, ThirdFailureCancelsEverythingOnceAndTheCancelledCallsAreSuspended) {
  service->command("status 500 3");
  // The delay keeps calls open while the three failures are counted, so that the cancel still has
  // something to cancel.
  service->command("delay 5 1");
  std::vector<std::shared_ptr<TovelAPIRequest>> requests;
  for (const char* code : {"apa", "ses", "dvc", "clk", "evt"}) requests.push_back(Queue(code));
  Pass();
  ASSERT_TRUE(WaitForOutcomes(5));

  // The third failure in a row triggers the cancel, which ends the two open calls with -999. Those
  // two failures do not trigger another one, so the cancel count stays at 1.
  EXPECT_THAT(Codes(), ElementsAre(-1011, -1011, -1011, -999, -999));
  EXPECT_EQ(adaptor->cancels, 1);
  EXPECT_THAT(manager->suspendList(), ::testing::ElementsAreArray(requests));
  // The cancel made the first three idle again; the cancelled two failed
  // after it and are suspended.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i]->state(), TovelAPIRequestStateIdle) << i;
  // The cancel made these idle as well, but their own -999 arrived afterwards, and as they were
  // not yet listed it suspended them.
  for (int i = 3; i < 5; ++i) EXPECT_EQ(requests[i]->state(), TovelAPIRequestStateSuspended) << i;
  // Cancelling loses nothing: the five reports are still queued and stored for a later attempt.
  EXPECT_EQ(manager->requestQueue()->array().size(), 5u);
  EXPECT_EQ(StoredRows(), 5u);
}

TEST_F(NetworkManagerTest, EveryOtherFailureOfAnUnlistedRequestSuspendsIt) {
  struct Case {
    // A dropped connection gives -1005 and a service that does not listen gives -1004; both are
    // treated like a bad status.
    const char* answer;  // the service's standing answer for the row
    std::int64_t code;
  } cases[] = {{"status 500", -1011}, {"status 404", -1011}, {"drop", -1005}, {"stop", -1004}};
  int row = 0;
  for (const auto& c : cases) {
    // A manager of its own for each row, over a file of its own.
    auto rowStore = TovelAPISQLiteAdaptor::create(StoreFileName() + std::to_string(row++));
    // With one manager for all rows, the third row would be the third failure in a row and cause a
    // cancel, and the suspend list would hold the requests of earlier rows.
    MakeManager(rowStore);
    service->command(c.answer);
    auto request = Queue("evt");
    Pass();
    ASSERT_TRUE(WaitForOutcomes(1)) << c.answer;
    EXPECT_EQ(delegate->outcomes[0].code(), c.code) << c.answer;
    EXPECT_EQ(request->state(), TovelAPIRequestStateSuspended) << c.answer;
    EXPECT_THAT(manager->suspendList(), ElementsAre(request)) << c.answer;
    EXPECT_EQ(adaptor->cancels, 0) << c.answer;
    // A stopped service has to be started again before the next row can reach it; for the other
    // rows it is enough to clear the standing answer.
    service->command(std::string(c.answer) == "stop" ? "start" : "reset");
  }
}

TEST_F(NetworkManagerTest, SuccessBetweenFailuresStartsTheCountAgain) {
  // The count runs 1, 0, 1, 2 and stays below the three that cancel. Without the success in second
  // place the last call would have been the third failure.
  for (int status : {500, 200, 500, 500}) service->command("status " + std::to_string(status) + " 1");
  std::vector<std::shared_ptr<TovelAPIRequest>> requests;
  for (const char* code : {"apa", "ses", "dvc", "evt"}) requests.push_back(Queue(code));
  Pass();
  ASSERT_TRUE(WaitForOutcomes(4));
  EXPECT_THAT(Codes(), ElementsAre(-1011, 0, -1011, -1011));
  EXPECT_EQ(adaptor->cancels, 0);
  EXPECT_THAT(manager->suspendList(), ElementsAre(requests[2], requests[3]));
  // The success took the first request off the suspend list but did not change its state, so it
  // still waits for the re-arm.
  EXPECT_EQ(requests[0]->state(), TovelAPIRequestStateSuspended);
}

TEST_F(NetworkManagerTest, OfflineCancelsEverythingAndOnlyAnUnlistedRequestEndsSuspended) {
  platform::Device::current().setFact("NetworkReachable", false);
  auto request = Queue("evt");
  Pass();
  ASSERT_TRUE(WaitForOutcomes(1));
  EXPECT_EQ(delegate->outcomes[0].code(), -1009);
  // Being offline cancels on the first failure, without waiting for three in a row.
  EXPECT_EQ(adaptor->cancels, 1);
  // The cancel comes first and makes the request idle; the failure of a request not yet listed
  // then suspends it.
  EXPECT_EQ(request->state(), TovelAPIRequestStateSuspended);
  EXPECT_THAT(manager->suspendList(), ElementsAre(request));

  // Failing offline again while listed: the cancel leaves it idle, for the
  // next pass.
  platform::RunLoop::main().advance(TovelAPIRequestQueue::kReArmInterval);
  Pass();
  ASSERT_TRUE(WaitForOutcomes(2));
  EXPECT_EQ(delegate->outcomes[1].code(), -1009);
  EXPECT_EQ(adaptor->cancels, 2);
  EXPECT_EQ(request->state(), TovelAPIRequestStateIdle);

  platform::Device::current().setFact("NetworkReachable", true);
  // No re-arm is needed before this pass, because the request was left idle.
  Pass();
  ASSERT_TRUE(WaitForOutcomes(3));
  EXPECT_EQ(delegate->outcomes[2].code(), 0);
  // Of the three attempts only the last reached the service; the two made offline ended on the
  // device.
  EXPECT_EQ(service->reportCount(), 1u);
}

TEST_F(NetworkManagerTest, FailingRequestWithRetryCountZeroIsRemoved) {
  service->command("status 500 1");
  // Set before the request is handed over: the store reads it on its own
  // queue.
  auto request = ServiceReport(*service, "evt");
  request->setRetryCount(0);
  manager->sendRequest(request);
  Pass();
  ASSERT_TRUE(WaitForOutcomes(1));
  EXPECT_EQ(delegate->outcomes[0].code(), -1011);
  // With no retries left the request leaves the queue and the store and is not put on the suspend
  // list, but the delegate is still told of the failure.
  EXPECT_TRUE(manager->requestQueue()->array().empty());
  EXPECT_TRUE(manager->suspendList().empty());
  EXPECT_EQ(StoredRows(), 0u);
}

TEST_F(NetworkManagerTest, RequestWithoutAReportStaysInFlightAndOthersAreNotHeldUp) {
  auto unsendable = ServiceReport(*service, "evt");
  // The adaptor refuses method 7 without calling its handler, so the manager gets no outcome that
  // could move the request on from in flight.
  unsendable->setHTTPMethod(7);
  manager->sendRequest(unsendable);
  Queue("ses");
  Pass();
  ASSERT_TRUE(WaitForOutcomes(1));
  EXPECT_EQ(delegate->outcomes[0].request->path(), "/api/v1/KEY/ses");
  EXPECT_EQ(unsendable->state(), TovelAPIRequestStateInFlight);

  Pass();
  // Still the two sends of the first pass: the request in flight is skipped.
  EXPECT_EQ(adaptor->sends, 2);
  manager->cancelRequests();
  Pass();
  // The cancel made the request idle, so it is handed over once more, is refused again without a
  // word and ends in flight as before.
  EXPECT_EQ(adaptor->sends, 3);
  EXPECT_EQ(unsendable->state(), TovelAPIRequestStateInFlight);
  EXPECT_EQ(delegate->outcomes.size(), 1u);
}

TEST_F(NetworkManagerTest, SendingSomethingThatIsNotARequestTellsTheDelegateAndQueuesNothing) {
  manager->sendRequest(std::shared_ptr<TovelAPIRequest>());
  manager->sendRequest(platform::Value());
  manager->sendRequest(platform::Value("report"));
  // The outcomes are read without a wait, so the delegate must be told within the sendRequest call
  // itself.
  ASSERT_EQ(delegate->outcomes.size(), 3u);
  for (const auto& outcome : delegate->outcomes) {
    EXPECT_EQ(outcome.request, nullptr);
    EXPECT_TRUE(outcome.response.isNothing());
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_EQ(outcome.error->domain(), "com.tovelgames.error.domain");
    EXPECT_EQ(outcome.error->code(), -99996);
    EXPECT_EQ(outcome.error->localizedDescription(), "Failed request");
  }
  EXPECT_TRUE(manager->requestQueue()->array().empty());
  EXPECT_EQ(StoredRows(), 0u);
}

TEST_F(NetworkManagerTest, DelegateThatDoesNotImplementTheOutcomeOrNoDelegateChangesNothing) {
  auto silent = std::make_shared<RecordingDelegate>(false);
  manager->setDelegate(silent);
  Queue("apa");
  // Also takes the path that reports an invalid request, here with a delegate that does not take
  // outcomes.
  manager->sendRequest(platform::Value());
  Pass();
  // There is no recorded outcome to wait for, so the emptied queue serves as the sign that the
  // report was accepted.
  ASSERT_TRUE(RunMainUntil([&] { return manager->requestQueue()->array().empty(); }));

  manager->setDelegate(nullptr);
  Queue("ses");
  Pass();
  ASSERT_TRUE(RunMainUntil([&] { return manager->requestQueue()->array().empty(); }));
  EXPECT_TRUE(silent->outcomes.empty());
  EXPECT_THAT(ServiceCodes(), ElementsAre("apa", "ses"));
}

// A store whose restore is held back until the test releases it: the fetch
// runs in its turn on the db queue, but its answer waits on the callback
// queue.
class HeldStore : public TovelAPIPersistanceAdaptor {
 public:
  explicit HeldStore(std::shared_ptr<TovelAPISQLiteAdaptor> inner) : inner_(std::move(inner)) {}
  // Releases before the members go, so a test that fails early does not leave the callback queue
  // waiting for ever.
  ~HeldStore() override { release(); }
  void fetchObjectsWithCompletionBlock(FetchCompletion completion) override {
    inner_->fetchObjectsWithCompletionBlock(std::move(completion));
  }
  void fetchObjectsWithLimit(std::size_t limit, LimitedFetchCompletion completion) override {
    inner_->fetchObjectsWithLimit(limit, [this, completion = std::move(completion)](
                                             const TovelAPIPersistedObjects& objects,
                                             const TovelAPIPersistanceObjectList& beyond) {
      {
        // The lock is held in a scope of its own and given up before the completion runs, so the
        // completion does not run under the mutex.
        std::unique_lock lock(mutex_);
        // The flag is checked before and after each wake-up: a release that came before the fetch
        // lets it through at once, and a wake-up without a release does not.
        releasedChanged_.wait(lock, [&] { return released_; });
      }
      completion(objects, beyond);
    });
  }
  // Saves, updates and deletes pass straight through, so a report queued during the held restore
  // is still stored in its turn.
  void saveObject(std::shared_ptr<TovelAPIPersistanceObject> object) override { inner_->saveObject(std::move(object)); }
  void updateObject(std::shared_ptr<TovelAPIPersistanceObject> object) override { inner_->updateObject(std::move(object)); }
  void deleteObject(std::shared_ptr<TovelAPIPersistanceObject> object) override { inner_->deleteObject(std::move(object)); }
  void deleteObjectsInArray(TovelAPIPersistanceObjectList objects) override {
    inner_->deleteObjectsInArray(std::move(objects));
  }
  void release() {
    std::lock_guard lock(mutex_);
    // The flag is never set back, so one release also lets later fetches through.
    released_ = true;
    releasedChanged_.notify_all();
  }

 private:
  std::shared_ptr<TovelAPISQLiteAdaptor> inner_;
  std::mutex mutex_;
  std::condition_variable releasedChanged_;
  bool released_ = false;
};

// Records on which thread each call was handed over.
class ThreadRecordingAdaptor : public CountingAdaptor {
 public:
  using CountingAdaptor::sendRequest;
  // The form the manager calls.
  void sendRequest(const TovelAPIHTTPRequest& request, TovelAPINetworkAcceptedHandler onAccepted,
                   TovelAPINetworkResponseHandler onResponse) override {
    // Noted at the moment of the call, since the thread cannot be told afterwards from the counts
    // kept by the base class.
    onMain.push_back(platform::RunLoop::isMainThread());
    CountingAdaptor::sendRequest(request, std::move(onAccepted), std::move(onResponse));
  }
  std::vector<bool> onMain;
};

TEST_F(NetworkManagerTest, RequestsQueuedBeforeTheRestoreWaitForItAndGoOutAfterTheRestoredOnes) {
  // Two reports stored by an earlier run.
  for (const char* code : {"apa", "ses"}) ASSERT_TRUE(store->syncSaveObject(ServiceReport(*service, code)));
  auto held = std::make_shared<HeldStore>(TovelAPISQLiteAdaptor::create(StoreFileName()));
  auto recording = std::make_shared<ThreadRecordingAdaptor>();
  // Takes the place of the fixture's manager, whose restore had already run on the empty file and
  // would not bring in these two reports.
  manager = TovelAPINetworkManager::initWithNetworkAdaptor(recording, held);
  manager->setDelegate(delegate);
  delegate->outcomes.clear();

  Queue("evt");
  manager->start();
  platform::RunLoop::main().advance(0.1);
  // The gate has passed, but the pass is waiting for the restore: nothing is sent and the adaptor
  // stays suspended.
  EXPECT_EQ(recording->sends, 0);
  EXPECT_FALSE(recording->isExecutingRequests());

  held->release();
  // The clock is not advanced again, so what sends the three reports is the end of the restore and
  // not another tick.
  ASSERT_TRUE(WaitForOutcomes(3));
  EXPECT_THAT(ServiceCodes(), ElementsAre("apa", "ses", "evt"));
  // The waiting pass hands its requests to the adaptor away from the main thread.
  EXPECT_THAT(recording->onMain, ElementsAre(false, false, false));
  EXPECT_THAT(Codes(), ElementsAre(0, 0, 0));
  // One pass sent both the restored reports and the new one; it had been waiting since the tick
  // made by start().
  EXPECT_EQ(recording->executes, 1);
}

}  // namespace
