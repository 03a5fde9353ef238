#include <TovelAnalyticsKit/TovelAPILifeCycleTracker.h>

#include <mutex>

#include <platform/runtime/view_controller.h>

platform::IMP TovelSwizzleInstanceMethodImplementation(platform::Class cls, platform::SEL sel, platform::IMP newImp,
                                                       platform::IMP* location) {
  if (location == nullptr || newImp == nullptr) return nullptr;
  platform::Method method = platform::class_getInstanceMethod(cls, sel);
  if (method == nullptr) return nullptr;
  platform::IMP previous = platform::method_setImplementation(method, newImp);
  if (previous != nullptr) *location = previous;
  return previous;
}

platform::IMP TovelAPILifeCycleTracker::__original_viewDidLoad_IMP = nullptr;
platform::IMP TovelAPILifeCycleTracker::__original_viewWillAppear_IMP = nullptr;
platform::IMP TovelAPILifeCycleTracker::__original_viewDidAppear_IMP = nullptr;
platform::IMP TovelAPILifeCycleTracker::__original_viewWillDisappear_IMP = nullptr;
platform::IMP TovelAPILifeCycleTracker::__original_viewDidDisappear_IMP = nullptr;

namespace {
std::once_flag& installation() {
  static std::once_flag flag;
  return flag;
}
}  // namespace

void TovelAPILifeCycleTracker::load() {
  std::call_once(installation(), [] {
    platform::Class cls = platform::UIViewController::runtimeClass();
    TovelSwizzleInstanceMethodImplementation(cls, platform::sel_registerName("viewDidLoad"),
                                             platform::toIMP(&__swizzle_tovel_viewDidLoad),
                                             &__original_viewDidLoad_IMP);
    TovelSwizzleInstanceMethodImplementation(cls, platform::sel_registerName("viewWillAppear:"),
                                             platform::toIMP(&__swizzle_tovel_viewWillAppear),
                                             &__original_viewWillAppear_IMP);
    TovelSwizzleInstanceMethodImplementation(cls, platform::sel_registerName("viewDidAppear:"),
                                             platform::toIMP(&__swizzle_tovel_viewDidAppear),
                                             &__original_viewDidAppear_IMP);
    TovelSwizzleInstanceMethodImplementation(cls, platform::sel_registerName("viewWillDisappear:"),
                                             platform::toIMP(&__swizzle_tovel_viewWillDisappear),
                                             &__original_viewWillDisappear_IMP);
    TovelSwizzleInstanceMethodImplementation(cls, platform::sel_registerName("viewDidDisappear:"),
                                             platform::toIMP(&__swizzle_tovel_viewDidDisappear),
                                             &__original_viewDidDisappear_IMP);
  });
}

// A hook becomes reachable the moment its entry is replaced, a step before its
// saved implementation is stored. Another thread calling the operation in that
// window waits here for the installation to complete instead of reading the
// saved implementation half-set; once installed, this is one acquire load.
void TovelAPILifeCycleTracker::awaitInstallation() { load(); }

void TovelAPILifeCycleTracker::__swizzle_tovel_viewDidLoad(platform::id self, platform::SEL _cmd) {
  awaitInstallation();
  platform::callIMP<>(__original_viewDidLoad_IMP, self, _cmd);
}

void TovelAPILifeCycleTracker::__swizzle_tovel_viewWillAppear(platform::id self, platform::SEL _cmd, bool animated) {
  awaitInstallation();
  platform::callIMP<bool>(__original_viewWillAppear_IMP, self, _cmd, animated);
}

void TovelAPILifeCycleTracker::__swizzle_tovel_viewDidAppear(platform::id self, platform::SEL _cmd, bool animated) {
  awaitInstallation();
  platform::callIMP<bool>(__original_viewDidAppear_IMP, self, _cmd, animated);
}

void TovelAPILifeCycleTracker::__swizzle_tovel_viewWillDisappear(platform::id self, platform::SEL _cmd,
                                                                 bool animated) {
  awaitInstallation();
  platform::callIMP<bool>(__original_viewWillDisappear_IMP, self, _cmd, animated);
}

void TovelAPILifeCycleTracker::__swizzle_tovel_viewDidDisappear(platform::id self, platform::SEL _cmd,
                                                                bool animated) {
  awaitInstallation();
  platform::callIMP<bool>(__original_viewDidDisappear_IMP, self, _cmd, animated);
}

namespace {
// The device's runtime runs an extension group's load as the library loads;
// this static initialiser does the same here.
const bool installedAtLoad = (TovelAPILifeCycleTracker::load(), true);
}  // namespace
