#include <platform/runtime/runtime.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <platform/runtime/view_controller.h>

namespace platform {
namespace {

// An object that records which implementation each call reached.
class Probe : public RuntimeObject {
 public:
  using RuntimeObject::RuntimeObject;
  std::vector<std::string> calls;
};

Probe* asProbe(id self) { return static_cast<Probe*>(self); }

void basePing(id self, SEL) { asProbe(self)->calls.push_back("Base.ping"); }
void basePingAgain(id self, SEL) { asProbe(self)->calls.push_back("Base.ping replaced"); }
void middlePong(id self, SEL, bool flag) { asProbe(self)->calls.push_back(flag ? "Middle.pong:1" : "Middle.pong:0"); }
void leafPing(id self, SEL) { asProbe(self)->calls.push_back("Leaf.ping"); }

// Base (ping) <- Middle (pong:) <- Leaf (ping), each registered under a name
// of its own so that tests in one process never share a table.
struct Chain {
  Class base;
  Class middle;
  Class leaf;
  SEL ping = sel_registerName("ping");
  SEL pong = sel_registerName("pong:");

  explicit Chain(const std::string& prefix) {
    base = registerClass(prefix + "Base", RuntimeObject::runtimeClass());
    middle = registerClass(prefix + "Middle", base);
    leaf = registerClass(prefix + "Leaf", middle);
    class_addMethod(base, ping, &basePing);
    class_addMethod(middle, pong, &middlePong);
    class_addMethod(leaf, ping, &leafPing);
  }
};

TEST(RuntimeClasses, RegisterAndFindByName) {
  Class root = RuntimeObject::runtimeClass();
  EXPECT_EQ(class_getName(root), "NSObject");
  EXPECT_EQ(class_getSuperclass(root), nullptr);

  Class game = registerClass("RuntimeClassesGame", root);
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(objc_getClass("RuntimeClassesGame"), game);
  EXPECT_EQ(class_getSuperclass(game), root);
  EXPECT_EQ(registerClass("RuntimeClassesGame", root), game) << "same name and superclass: the same class";
  EXPECT_EQ(registerClass("RuntimeClassesGame", nullptr), nullptr) << "a name is one class";
  EXPECT_EQ(class_getSuperclass(game), root);
  EXPECT_EQ(registerClass("", root), nullptr);
  EXPECT_EQ(objc_getClass("RuntimeClassesUnknown"), nullptr);
  EXPECT_EQ(sel_registerName("ping"), sel_registerName(std::string("pi") + "ng"));
  EXPECT_EQ(sel_registerName(""), nullptr);

  Probe object(game);
  EXPECT_EQ(object_getClass(&object), game);
  EXPECT_EQ(object.className(), "RuntimeClassesGame");
  EXPECT_EQ(Probe(nullptr).objectClass(), root);
}

TEST(RuntimeClasses, ConcurrentRegistrationMakesOneClass) {
  std::vector<Class> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = registerClass("RuntimeClassesRaced", RuntimeObject::runtimeClass()); });
  }
  for (auto& thread : threads) thread.join();
  for (Class cls : seen) EXPECT_EQ(cls, objc_getClass("RuntimeClassesRaced"));
}

TEST(RuntimeLookup, InstanceMethodComesFromNearestClassThatHasOne) {
  Chain chain("RuntimeLookup");
  Method basePingEntry = class_getInstanceMethod(chain.base, chain.ping);
  Method leafPingEntry = class_getInstanceMethod(chain.leaf, chain.ping);
  Method middlePongEntry = class_getInstanceMethod(chain.middle, chain.pong);
  ASSERT_NE(basePingEntry, nullptr);
  ASSERT_NE(leafPingEntry, nullptr);
  ASSERT_NE(middlePongEntry, nullptr);
  EXPECT_NE(basePingEntry, leafPingEntry);
  EXPECT_EQ(method_getName(leafPingEntry), chain.ping);
  EXPECT_EQ(method_getImplementation(leafPingEntry), toIMP(&leafPing));

  struct Case {
    const char* what;
    Class cls;
    SEL sel;
    Method expected;
  } cases[] = {
      {"own entry", chain.leaf, chain.ping, leafPingEntry},
      {"inherited from the direct base", chain.leaf, chain.pong, middlePongEntry},
      {"inherited past a class without one", chain.middle, chain.ping, basePingEntry},
      {"only subclasses answer", chain.base, chain.pong, nullptr},
      {"no class answers", chain.leaf, sel_registerName("RuntimeLookupUnknown"), nullptr},
      {"no class", nullptr, chain.ping, nullptr},
      {"no selector", chain.leaf, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(class_getInstanceMethod(c.cls, c.sel), c.expected) << c.what;
    EXPECT_EQ(class_respondsToSelector(c.cls, c.sel), c.expected != nullptr) << c.what;
  }
}

TEST(RuntimeLookup, AddMethodRefusesASecondOwnEntry) {
  Chain chain("RuntimeAdd");
  EXPECT_FALSE(class_addMethod(chain.leaf, chain.ping, &basePingAgain));
  EXPECT_EQ(method_getImplementation(class_getInstanceMethod(chain.leaf, chain.ping)), toIMP(&leafPing));
  EXPECT_FALSE(class_addMethod(nullptr, chain.ping, &basePing));
  EXPECT_FALSE(class_addMethod(chain.leaf, nullptr, &basePing));
  EXPECT_FALSE(class_addMethod(chain.leaf, chain.ping, static_cast<void (*)(id, SEL)>(nullptr)));
}

TEST(RuntimeReplacement, SetImplementationAnswersPreviousAndDispatchSeesIt) {
  Chain chain("RuntimeReplace");
  Probe middleObject(chain.middle);
  Method entry = class_getInstanceMethod(chain.base, chain.ping);

  EXPECT_EQ(method_setImplementation(entry, toIMP(&basePingAgain)), toIMP(&basePing));
  EXPECT_EQ(method_getImplementation(entry), toIMP(&basePingAgain));
  EXPECT_TRUE(sendMessage<>(&middleObject, chain.ping)) << "a subclass without its own entry sees the new one";
  EXPECT_EQ(method_setImplementation(entry, toIMP(&basePing)), toIMP(&basePingAgain));
  EXPECT_TRUE(sendMessage<>(&middleObject, chain.ping));
  EXPECT_EQ(middleObject.calls, (std::vector<std::string>{"Base.ping replaced", "Base.ping"}));

  EXPECT_EQ(method_setImplementation(entry, nullptr), nullptr);
  EXPECT_EQ(method_getImplementation(entry), toIMP(&basePing)) << "a null implementation replaces nothing";
  EXPECT_EQ(method_setImplementation(nullptr, toIMP(&basePing)), nullptr);
  EXPECT_EQ(method_getImplementation(nullptr), nullptr);
}

TEST(RuntimeReplacement, DispatchRacingWithReplacementReachesOneOfThem) {
  static std::atomic<int> first{0};
  static std::atomic<int> second{0};
  Class cls = registerClass("RuntimeRaced", RuntimeObject::runtimeClass());
  SEL tick = sel_registerName("tick");
  class_addMethod(cls, tick, +[](id, SEL) { ++first; });
  IMP other = toIMP(+[](id, SEL) { ++second; });
  Method entry = class_getInstanceMethod(cls, tick);

  constexpr int kThreads = 4;
  constexpr int kCalls = 20000;
  std::atomic<bool> done{false};
  std::thread replacer([&] {
    IMP next = other;
    while (!done) next = method_setImplementation(entry, next);
  });
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      Probe object(cls);
      for (int i = 0; i < kCalls; ++i) answered += sendMessage<>(&object, tick) ? 1 : 0;
    });
  }
  for (auto& caller : callers) caller.join();
  done = true;
  replacer.join();
  EXPECT_EQ(answered, kThreads * kCalls);
  EXPECT_EQ(first + second, kThreads * kCalls);
}

TEST(RuntimeDispatch, UnansweredCallsDoNothingAndAnswerFalse) {
  Chain chain("RuntimeDispatch");
  Probe leafObject(chain.leaf);
  struct Case {
    const char* what;
    bool answered;
  } cases[] = {
      {"unknown operation", sendMessage<>(&leafObject, sel_registerName("RuntimeDispatchUnknown"))},
      {"no selector", sendMessage<>(&leafObject, nullptr)},
      {"no receiver", sendMessage<>(nullptr, chain.ping)},
      {"missing argument", sendMessage<>(&leafObject, chain.pong)},
      {"argument of another type", sendMessage<int>(&leafObject, chain.pong, 1)},
      {"extra argument", sendMessage<bool>(&leafObject, chain.ping, true)},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.answered) << c.what;
  EXPECT_TRUE(leafObject.calls.empty());
  EXPECT_FALSE(callIMP<>(nullptr, &leafObject, chain.ping));

  EXPECT_TRUE(sendMessage<>(&leafObject, chain.ping));
  EXPECT_TRUE(sendMessage<bool>(&leafObject, chain.pong, true));
  EXPECT_EQ(leafObject.calls, (std::vector<std::string>{"Leaf.ping", "Middle.pong:1"}));
}

TEST(RuntimeDispatch, SuperCallStartsAtTheGivenClassesSuperclass) {
  Chain chain("RuntimeSuper");
  Probe leafObject(chain.leaf);
  EXPECT_TRUE(sendSuperMessage<>(chain.leaf, &leafObject, chain.ping)) << "passes Middle, which has no entry";
  EXPECT_TRUE(sendSuperMessage<bool>(chain.leaf, &leafObject, chain.pong, false));
  EXPECT_EQ(leafObject.calls, (std::vector<std::string>{"Base.ping", "Middle.pong:0"}));

  leafObject.calls.clear();
  EXPECT_FALSE(sendSuperMessage<bool>(chain.middle, &leafObject, chain.pong, true)) << "Base does not answer pong:";
  EXPECT_FALSE(sendSuperMessage<>(chain.base, &leafObject, sel_registerName("RuntimeSuperUnknown")));
  EXPECT_FALSE(sendSuperMessage<>(RuntimeObject::runtimeClass(), &leafObject, chain.ping)) << "a root has no base";
  EXPECT_FALSE(sendSuperMessage<>(chain.leaf, nullptr, chain.ping));
  EXPECT_TRUE(leafObject.calls.empty());
}

// A host subclass as the view controller's header shows it.
class MenuController : public UIViewController {
 public:
  static Class runtimeClass() {
    static const Class cls = [] {
      Class c = registerClass("ViewControllerTestMenu", UIViewController::runtimeClass());
      class_addMethod(c, sel_registerName("viewWillAppear:"), &willAppear);
      return c;
    }();
    return cls;
  }
  MenuController() : UIViewController(runtimeClass()) {}
  std::vector<bool> overrideCalls;

 private:
  static void willAppear(id self, SEL _cmd, bool animated) {
    static_cast<MenuController*>(self)->overrideCalls.push_back(animated);
    sendSuperMessage<bool>(runtimeClass(), self, _cmd, animated);
  }
};

using Call = UIViewController::LifeCycleCall;
using Appearance = UIViewController::Appearance;

TEST(ViewController, IsRegisteredWithItsOperationsWhenTheLibraryLoads) {
  Class cls = objc_getClass("UIViewController");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls, UIViewController::runtimeClass());
  EXPECT_EQ(class_getSuperclass(cls), RuntimeObject::runtimeClass());
  for (const char* op : {"viewDidLoad", "viewWillAppear:", "viewDidAppear:", "viewWillDisappear:", "viewDidDisappear:"}) {
    EXPECT_TRUE(class_respondsToSelector(cls, sel_registerName(op))) << op;
  }
}

TEST(ViewController, PlatformImplementationsKeepStateAndHistory) {
  UIViewController controller;
  EXPECT_FALSE(controller.isViewLoaded());
  EXPECT_EQ(controller.appearance(), Appearance::Disappeared);

  struct Step {
    void (UIViewController::*call)(bool);
    bool animated;
    Appearance after;
  } steps[] = {
      {&UIViewController::viewWillAppear, true, Appearance::Appearing},
      {&UIViewController::viewDidAppear, false, Appearance::Appeared},
      {&UIViewController::viewWillDisappear, false, Appearance::Disappearing},
      {&UIViewController::viewDidDisappear, true, Appearance::Disappeared},
  };
  controller.viewDidLoad();
  EXPECT_TRUE(controller.isViewLoaded());
  for (const Step& step : steps) {
    (controller.*step.call)(step.animated);
    EXPECT_EQ(controller.appearance(), step.after);
  }
  EXPECT_EQ(controller.lifeCycleHistory(),
            (std::vector<Call>{{"viewDidLoad", std::nullopt},
                               {"viewWillAppear:", true},
                               {"viewDidAppear:", false},
                               {"viewWillDisappear:", false},
                               {"viewDidDisappear:", true}}));
}

TEST(ViewController, SubclassOverrideReachesTheBaseThroughSuper) {
  MenuController menu;
  EXPECT_EQ(menu.className(), "ViewControllerTestMenu");
  for (bool animated : {true, false}) {
    menu.viewWillAppear(animated);
    EXPECT_EQ(menu.overrideCalls.back(), animated);
    EXPECT_EQ(menu.lifeCycleHistory().back(), (Call{"viewWillAppear:", animated}));
  }
  EXPECT_EQ(menu.overrideCalls.size(), 2u);
  EXPECT_EQ(menu.lifeCycleHistory().size(), 2u);

  menu.viewDidAppear(true);  // not overridden: the base's entry directly
  EXPECT_EQ(menu.overrideCalls.size(), 2u);
  EXPECT_EQ(menu.appearance(), Appearance::Appeared);
}

TEST(ViewController, ClassOutsideTheViewControllerFamilyFallsBack) {
  Class unrelated = registerClass("ViewControllerTestUnrelated", RuntimeObject::runtimeClass());
  UIViewController controller(unrelated);
  EXPECT_EQ(controller.objectClass(), UIViewController::runtimeClass());
  controller.viewDidLoad();
  EXPECT_TRUE(controller.isViewLoaded());

  // A platform implementation sent to an object that is no view controller
  // does nothing.
  Probe stranger(unrelated);
  EXPECT_TRUE(sendSuperMessage<bool>(MenuController::runtimeClass(), &stranger, sel_registerName("viewWillAppear:"), true));
}

}  // namespace
}  // namespace platform
