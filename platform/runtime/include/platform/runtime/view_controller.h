// The device's view controller (UIKit's UIViewController), as far as its life
// cycle goes.
//
// UIViewController is the runtime class "UIViewController" (superclass
// "NSObject") with five life-cycle operations: viewDidLoad, viewWillAppear:,
// viewDidAppear:, viewWillDisappear: and viewDidDisappear:. The C++ members of
// the same names are not virtual: each sends its operation through the runtime
// (see <platform/runtime/runtime.h>), so it reaches whatever implementation the
// receiver's class chain holds at that moment: a host subclass's override, or a
// hook that a library put in front of UIViewController's own entry.
//
// The platform's own implementations keep the controller's state: whether its
// view is loaded, where it stands in appearing and disappearing, and its
// life-cycle history, one record per call of a platform implementation, with the
// operation it was called as and its "animated" value.
//
// A host subclass is a C++ subclass with a runtime class of its own, registered
// with superclass UIViewController, whose table overrides the operations it
// wants. An override calls the base operation with sendSuperMessage:
//
//   class MenuController : public platform::UIViewController {
//    public:
//     static platform::Class runtimeClass() {
//       static const platform::Class cls = [] {
//         platform::Class c = platform::registerClass("MenuController", UIViewController::runtimeClass());
//         platform::class_addMethod(c, platform::sel_registerName("viewWillAppear:"), &willAppear);
//         return c;
//       }();
//       return cls;
//     }
//     MenuController() : UIViewController(runtimeClass()) {}
//
//    private:
//     static void willAppear(platform::id self, platform::SEL _cmd, bool animated) {
//       platform::sendSuperMessage<bool>(runtimeClass(), self, _cmd, animated);  // the base operation
//       static_cast<MenuController*>(self)->refreshScores();
//     }
//   };
//
// An implementation registered for one of the five operations must take what
// the platform's takes: (id, SEL) for viewDidLoad, (id, SEL, bool) for the
// others; a call does nothing when the entry found has another signature.
//
// Thread: a view controller is used on the main thread, like the device's;
// the runtime class may be asked for from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <platform/runtime/runtime.h>

namespace platform {

class UIViewController : public RuntimeObject {
 public:
  // Where the controller stands between its appearance operations: set by the
  // platform's implementation of each (viewWillAppear: makes it Appearing,
  // viewDidAppear: Appeared, and so on).
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

  // One call of a platform implementation: the operation it was called as
  // ("viewWillAppear:") and its "animated" value (none for viewDidLoad).
  struct LifeCycleCall {
    std::string operation;
    std::optional<bool> animated;
    bool operator==(const LifeCycleCall&) const = default;
  };

  // The runtime class "UIViewController", registered with its five operations
  // when this library loads (or at the first call, whichever comes first).
  static Class runtimeClass();

  // A controller of class UIViewController.
  UIViewController();
  // A controller of `cls`, a host subclass. A class that is not
  // UIViewController or one of its subclasses would answer none of the
  // life-cycle operations, so such a controller is made of class
  // UIViewController instead.
  explicit UIViewController(Class cls);
  ~UIViewController() override;

  void viewDidLoad();
  void viewWillAppear(bool animated);
  void viewDidAppear(bool animated);
  void viewWillDisappear(bool animated);
  void viewDidDisappear(bool animated);

  // True once a platform implementation of viewDidLoad ran for this controller.
  bool isViewLoaded() const { return viewLoaded_; }
  Appearance appearance() const { return appearance_; }
  // The calls of the platform implementations, oldest first.
  std::vector<LifeCycleCall> lifeCycleHistory() const { return history_; }

 private:
  static void platformViewDidLoad(id self, SEL _cmd);
  static void platformViewWillAppear(id self, SEL _cmd, bool animated);
  static void platformViewDidAppear(id self, SEL _cmd, bool animated);
  static void platformViewWillDisappear(id self, SEL _cmd, bool animated);
  static void platformViewDidDisappear(id self, SEL _cmd, bool animated);
  // The controller that a platform implementation was called on; nullptr
  // when the receiver is not a UIViewController.
  static UIViewController* receiver(id self);
  void record(SEL _cmd, std::optional<bool> animated, Appearance appearance);

  bool viewLoaded_ = false;
  Appearance appearance_ = Appearance::Disappeared;
  std::vector<LifeCycleCall> history_;
};

}  // namespace platform
