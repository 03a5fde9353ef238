// The kit's hooks in front of the platform view controller's life cycle.
//
// When the library loads, TovelAPILifeCycleTracker::load() replaces the
// implementations of UIViewController's own entries for viewDidLoad,
// viewWillAppear:, viewDidAppear:, viewWillDisappear: and viewDidDisappear:
// with hooks that only pass each call on, with the same receiver, selector and
// "animated" value, to the implementation they replaced. Every view
// controller of the host, whatever its class, goes through them wherever it
// reaches the platform's implementation (directly, or from an override that
// calls the base operation). The hooks record and report nothing, and change
// no behaviour.
//
// The hooks stay for the life of the process; nothing removes them.
//
// Thread: load() is safe against concurrent first calls and does its work once
// per process. The hooks run on whichever thread calls the view-controller
// operations (the main thread); a hook reached while the installation is still
// running waits for it to finish, so it never sees its saved implementation
// unset.
#pragma once

#include <platform/runtime/runtime.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>

// Replaces the implementation of `cls`'s instance operation `sel` with
// `newImp` and stores the previous implementation in `location`, and answers
// it. The entry replaced is the one class_getInstanceMethod finds: the class's
// own or, when it has none, the nearest base class's, whose subclasses all see
// the change. Answers nullptr, replacing nothing and leaving `location` as it
// is, when no class in the chain answers `sel`, and when `cls`, `sel`,
// `newImp` or `location` is null.
TOVEL_API_EXPORT platform::IMP TovelSwizzleInstanceMethodImplementation(platform::Class cls, platform::SEL sel,
                                                                        platform::IMP newImp,
                                                                        platform::IMP* location);

// The extension group TovelAPILifeCycleTracker of UIViewController: its
// installation, its five hooks and the implementations that they replaced.
class TovelAPILifeCycleTracker {
 public:
  // Installs the hooks, once per process; later calls do nothing. The
  // library calls it as it loads.
  TOVEL_API_EXPORT static void load();

 private:
  static void __swizzle_tovel_viewDidLoad(platform::id self, platform::SEL _cmd);
  static void __swizzle_tovel_viewWillAppear(platform::id self, platform::SEL _cmd, bool animated);
  static void __swizzle_tovel_viewDidAppear(platform::id self, platform::SEL _cmd, bool animated);
  static void __swizzle_tovel_viewWillDisappear(platform::id self, platform::SEL _cmd, bool animated);
  static void __swizzle_tovel_viewDidDisappear(platform::id self, platform::SEL _cmd, bool animated);

  // Each is empty until the installation sets it, once, to the implementation
  // that its hook replaced.
  static platform::IMP __original_viewDidLoad_IMP;
  static platform::IMP __original_viewWillAppear_IMP;
  static platform::IMP __original_viewDidAppear_IMP;
  static platform::IMP __original_viewWillDisappear_IMP;
  static platform::IMP __original_viewDidDisappear_IMP;

  // Blocks until the installation has finished.
  static void awaitInstallation();
};
