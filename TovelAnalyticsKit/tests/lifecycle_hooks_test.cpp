// The kit's hooks in front of the platform view controller's life cycle, as a
// host sees them once the library is loaded (this test binary links the kit,
// so the hooks were installed before main).
#include <TovelAnalyticsKit/TovelAPILifeCycleTracker.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/runtime/runtime.h>
#include <platform/runtime/view_controller.h>

namespace {

using platform::Class;
using platform::id;
using platform::IMP;
using platform::SEL;
using platform::UIViewController;
using Call = UIViewController::LifeCycleCall;

const char* const kOperations[] = {"viewDidLoad", "viewWillAppear:", "viewDidAppear:", "viewWillDisappear:",
                                   "viewDidDisappear:"};

IMP EntryImplementation(const char* operation) {
  return platform::method_getImplementation(
      platform::class_getInstanceMethod(UIViewController::runtimeClass(), platform::sel_registerName(operation)));
}

// The file of the library that holds the code at `imp`.
std::string LibraryOf(IMP imp) {
  Dl_info info{};
  if (imp == nullptr || dladdr(reinterpret_cast<void*>(imp), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

// Calls every operation once with `animated` and checks that each reached the
// platform's implementation exactly once, with the operation's own selector and
// the same value.
void ExpectEachOperationReachesThePlatformOnce(bool animated) {
  struct Case {
    void (UIViewController::*call)(bool);
    const char* operation;
  } cases[] = {
      {&UIViewController::viewWillAppear, "viewWillAppear:"},
      {&UIViewController::viewDidAppear, "viewDidAppear:"},
      {&UIViewController::viewWillDisappear, "viewWillDisappear:"},
      {&UIViewController::viewDidDisappear, "viewDidDisappear:"},
  };
  UIViewController controller;
  controller.viewDidLoad();
  ASSERT_EQ(controller.lifeCycleHistory(), (std::vector<Call>{{"viewDidLoad", std::nullopt}}));
  for (const Case& c : cases) {
    std::vector<Call> before = controller.lifeCycleHistory();
    (controller.*c.call)(animated);
    before.push_back(Call{c.operation, animated});
    EXPECT_EQ(controller.lifeCycleHistory(), before) << c.operation << " animated=" << animated;
  }
}

TEST(LifeCycleHooks, InstalledInFrontOfTheViewControllersOwnEntries) {
  const std::string kit = LibraryOf(platform::toIMP(+[](id, SEL) {}));
  ASSERT_NE(kit.find("TovelAnalyticsKit_tests"), std::string::npos) << kit;  // dladdr itself works here
  for (const char* operation : kOperations) {
    IMP entry = EntryImplementation(operation);
    EXPECT_NE(LibraryOf(entry).find("libTovelAnalyticsKit"), std::string::npos)
        << operation << " is answered from " << LibraryOf(entry);
  }
}

TEST(LifeCycleHooks, EachOperationReachesThePlatformOnceWithItsAnimatedValue) {
  for (bool animated : {true, false}) ExpectEachOperationReachesThePlatformOnce(animated);
}

// A host subclass that overrides viewWillAppear: and calls the base operation.
class ScoreController : public UIViewController {
 public:
  static Class runtimeClass() {
    static const Class cls = [] {
      Class c = platform::registerClass("LifeCycleHooksScoreController", UIViewController::runtimeClass());
      platform::class_addMethod(c, platform::sel_registerName("viewWillAppear:"), &willAppear);
      return c;
    }();
    return cls;
  }
  ScoreController() : UIViewController(runtimeClass()) {}
  std::vector<bool> overrideCalls;

 private:
  static void willAppear(id self, SEL _cmd, bool animated) {
    static_cast<ScoreController*>(self)->overrideCalls.push_back(animated);
    platform::sendSuperMessage<bool>(runtimeClass(), self, _cmd, animated);
  }
};

TEST(LifeCycleHooks, SubclassOverrideCallingTheBaseReachesThePlatformOnce) {
  for (bool animated : {true, false}) {
    ScoreController controller;
    controller.viewWillAppear(animated);
    EXPECT_EQ(controller.overrideCalls, std::vector<bool>{animated});
    EXPECT_EQ(controller.lifeCycleHistory(), (std::vector<Call>{{"viewWillAppear:", animated}}));
    EXPECT_EQ(controller.appearance(), UIViewController::Appearance::Appearing);
  }
}

TEST(LifeCycleHooks, SecondInstallationChangesNothing) {
  std::vector<IMP> before;
  for (const char* operation : kOperations) before.push_back(EntryImplementation(operation));
  TovelAPILifeCycleTracker::load();
  TovelAPILifeCycleTracker::load();
  // A hook that had saved itself would call itself without end: stop before
  // calling one.
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(EntryImplementation(kOperations[i]), before[i]) << kOperations[i];
  }
  for (bool animated : {true, false}) ExpectEachOperationReachesThePlatformOnce(animated);
}

// Fixture classes of the replacement function: Base answers "tick" and
// Derived inherits it. Each case gets classes of its own.
struct Counter : platform::RuntimeObject {
  using RuntimeObject::RuntimeObject;
  std::vector<std::string> calls;
};
void OriginalTick(id self, SEL) { static_cast<Counter*>(self)->calls.push_back("original"); }
void NewTick(id self, SEL) { static_cast<Counter*>(self)->calls.push_back("new"); }
void Untouched(id, SEL) {}

TEST(LifeCycleHooks, SwizzleReplacesTheEntryFoundThroughTheChain) {
  const IMP kUntouched = platform::toIMP(&Untouched);
  SEL tick = platform::sel_registerName("tick");
  struct Case {
    const char* what;
    bool onDerived;       // replace through the subclass, which has no entry of its own
    const char* operation;
    bool withLocation;
    IMP newImp;
    bool replaces;
  } cases[] = {
      {"own entry", false, "tick", true, platform::toIMP(&NewTick), true},
      {"entry of the nearest base", true, "tick", true, platform::toIMP(&NewTick), true},
      {"operation no class answers", true, "LifeCycleHooksUnknown", true, platform::toIMP(&NewTick), false},
      {"no location", false, "tick", false, platform::toIMP(&NewTick), false},
      {"no new implementation", false, "tick", true, nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string prefix = "LifeCycleHooksSwizzle" + std::to_string(n++);
    Class base = platform::registerClass(prefix + "Base", platform::RuntimeObject::runtimeClass());
    Class derived = platform::registerClass(prefix + "Derived", base);
    ASSERT_TRUE(platform::class_addMethod(base, tick, &OriginalTick));

    IMP location = kUntouched;
    IMP result = TovelSwizzleInstanceMethodImplementation(c.onDerived ? derived : base,
                                                          platform::sel_registerName(c.operation), c.newImp,
                                                          c.withLocation ? &location : nullptr);
    EXPECT_EQ(result, c.replaces ? platform::toIMP(&OriginalTick) : nullptr) << c.what;
    EXPECT_EQ(location, c.replaces ? platform::toIMP(&OriginalTick) : kUntouched) << c.what;
    EXPECT_FALSE(platform::class_respondsToSelector(derived, platform::sel_registerName("LifeCycleHooksUnknown")));

    // Both classes share Base's one entry, replaced or not.
    const std::string expected = c.replaces ? "new" : "original";
    for (Class cls : {base, derived}) {
      Counter object(cls);
      EXPECT_TRUE(platform::sendMessage<>(&object, tick));
      EXPECT_EQ(object.calls, std::vector<std::string>{expected}) << c.what;
    }
  }
}

}  // namespace
