/*
 * Registers lambdas with a NotificationCenter, posts to it and compares what the lambdas recorded
 * with what was expected. An observer is named by the address of a local int, so two registrations
 * belong together when they pass the same address. The lambdas write to locals they capture by
 * reference, so those locals must live as long as the registration does. The last test drives the
 * shared Application and the default center instead of a local one.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/application.h>
#include <platform/foundation/dispatch.h>
#include <platform/foundation/notification.h>

namespace platform {
namespace {

constexpr char kName[] = "TestNotification";
constexpr char kOther[] = "OtherNotification";

TEST(NotificationCenterTest, EachRegistrationIsCalledAndRemoveObserverDropsAllForTheName) {
  NotificationCenter center;
  int observer = 0;
  std::vector<std::string> calls;
  for (int i = 0; i < 3; ++i) {
    // The same observer and name are registered three times on purpose: equal registrations are
    // not merged, so one post makes three calls.
    center.addObserver(&observer, [&](const Notification& n) { calls.push_back(n.name); }, kName);
  }
  center.addObserver(&observer, [&](const Notification& n) { calls.push_back(n.name); }, kOther);
  EXPECT_EQ(center.registrationCount(&observer, kName), 3u);

  center.postNotificationName(kName);
  EXPECT_EQ(calls.size(), 3u);

  center.removeObserver(&observer, kName);
  EXPECT_EQ(center.registrationCount(&observer, kName), 0u);
  calls.clear();
  center.postNotificationName(kName);
  center.postNotificationName(kOther);
  // Both names were posted, but the three registrations for kName are gone, so the single entry
  // comes from kOther.
  EXPECT_EQ(calls, std::vector<std::string>{kOther});

  // Without a name the removal covers whatever the observer has left, here kOther. The size stays
  // at 1 from the post before.
  center.removeObserver(&observer);
  center.postNotificationName(kOther);
  EXPECT_EQ(calls.size(), 1u);
}

TEST(NotificationCenterTest, ObserversAreCalledInRegistrationOrderWithTheUserInfo) {
  NotificationCenter center;
  int a = 0, b = 0;
  std::vector<std::string> calls;
  // Observer b registers first, so the expected order can come only from the registration and not
  // from the order of declaration.
  center.addObserver(&b, [&](const Notification& n) { calls.push_back("b " + n.userInfo.description()); }, kName);
  center.addObserver(&a, [&](const Notification& n) { calls.push_back("a " + n.userInfo.description()); }, kName);
  center.postNotificationName(kName, nullptr, Value("info"));
  EXPECT_EQ(calls, (std::vector<std::string>{"b info", "a info"}));
}

TEST(NotificationCenterTest, ASenderInTheRegistrationFiltersPosts) {
  int s1 = 0, s2 = 0;
  struct Case {
    const void* registered;
    const void* posted;
    bool called;
  };
  // A registration without a sender takes a post from any sender or none. One with a sender needs
  // the same pointer, so a post without a sender does not reach it.
  const Case cases[] = {
      {nullptr, nullptr, true}, {nullptr, &s1, true}, {&s1, &s1, true},
      {&s1, &s2, false},      {&s1, nullptr, false}, {&s2, &s2, true},
  };
  for (const Case& c : cases) {
    NotificationCenter center;
    int observer = 0;
    bool called = false;
    // Comparing n.object with the posted pointer makes a true result prove two things: the call
    // came, and it carried the right sender.
    center.addObserver(&observer, [&](const Notification& n) { called = n.object == c.posted; }, kName,
                       c.registered);
    center.postNotificationName(kName, c.posted);
    EXPECT_EQ(called, c.called) << "registered " << c.registered << ", posted " << c.posted;
    // The sender narrows removal as well.
    center.removeObserver(&observer, kName, &s2);
    // Only a registration made with &s2 goes. One made without a sender hears s2 as well, yet it
    // stays, because removal compares the registered sender itself.
    EXPECT_EQ(center.registrationCount(&observer, kName), c.registered == &s2 ? 0u : 1u);
  }
}

TEST(NotificationCenterTest, TokenRegistrationsRunOnTheirQueueOrThePostingThreadUntilRemoved) {
  NotificationCenter center;
  DispatchQueue queue("notifications");
  // These two are atomic because the queue's thread writes them while the test's thread reads;
  // inline_ can be a plain int, as it changes on the posting thread.
  std::atomic<int> onQueue{0};
  std::atomic<bool> wrongThread{false};
  auto queued = center.addObserverForName(kName, nullptr, &queue, [&](const Notification&) {
    if (!queue.isCurrent()) wrongThread = true;
    ++onQueue;
  });
  const auto poster = std::this_thread::get_id();
  int inline_ = 0;
  auto direct = center.addObserverForName(kName, nullptr, nullptr, [&](const Notification&) {
    if (std::this_thread::get_id() != poster) wrongThread = true;
    ++inline_;
  });

  center.postNotificationName(kName);
  // With no queue given the block has run by the time the post returns, so this is checked before
  // any wait. The queued count is certain only after waitUntilIdle().
  EXPECT_EQ(inline_, 1);
  queue.waitUntilIdle();
  EXPECT_EQ(onQueue.load(), 1);

  center.removeObserver(queued);
  center.removeObserver(direct);
  center.postNotificationName(kName);
  // Waiting again gives a block that was still queued by mistake the time to run and spoil the
  // count.
  queue.waitUntilIdle();
  EXPECT_EQ(onQueue.load(), 1);
  EXPECT_EQ(inline_, 1);
  EXPECT_FALSE(wrongThread);
}

TEST(NotificationCenterTest, RegistrationsChangedDuringAPostApplyFromThatMomentOn) {
  NotificationCenter center;
  int remover = 0, removed = 0, adder = 0, added = 0;
  std::vector<std::string> calls;
  center.addObserver(&remover, [&](const Notification&) {
    calls.push_back("remover");
    center.removeObserver(&removed, kName);
    center.removeObserver(&remover, kName);  // also itself, while it runs
  }, kName);
  // Stands between remover and adder, so its turn would come after remover has dropped it within
  // the same post. The first post therefore records remover and adder only.
  center.addObserver(&removed, [&](const Notification&) { calls.push_back("removed"); }, kName);
  center.addObserver(&adder, [&](const Notification&) {
    calls.push_back("adder");
    // A registration made during a post waits for the next one. By then the other three are gone,
    // so the second post records just "added".
    center.addObserver(&added, [&](const Notification&) { calls.push_back("added"); }, kName);
    center.removeObserver(&adder);
  }, kName);

  center.postNotificationName(kName);
  EXPECT_EQ(calls, (std::vector<std::string>{"remover", "adder"}));
  calls.clear();
  center.postNotificationName(kName);
  EXPECT_EQ(calls, std::vector<std::string>{"added"});
}

TEST(ApplicationTest, LifeCycleCallsSetTheStateAndPostWithTheApplicationAsSender) {
  Application& app = Application::shared();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  int observer = 0;
  std::vector<std::pair<std::string, Application::State>> seen;
  for (const char* name : {UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
                           UIApplicationWillTerminateNotification}) {
    // The state is read inside the call, which shows that it was already set when the notification
    // went out: WillResignActive arrives with Background.
    center.addObserver(&observer, [&](const Notification& n) { seen.emplace_back(n.name, app.state()); }, name,
                       &app);
  }
  app.becomeActive();
  app.resignActive();
  // Active again, so that terminate() starts from the active state. It adds one entry,
  // WillTerminate, and no second WillResignActive.
  app.becomeActive();
  app.terminate();
  // The default center outlives this test, and the lambdas refer to its locals, so they must be
  // removed before the test returns.
  center.removeObserver(&observer);

  using S = Application::State;
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, S>>{{UIApplicationDidBecomeActiveNotification, S::Active},
                                                          {UIApplicationWillResignActiveNotification, S::Background},
                                                          {UIApplicationDidBecomeActiveNotification, S::Active},
                                                          {UIApplicationWillTerminateNotification, S::Background}}));
}

}  // namespace
}  // namespace platform
