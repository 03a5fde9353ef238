#include <platform/runtime/view_controller.h>

namespace platform {

namespace {

SEL viewDidLoadSelector() {
  static const SEL sel = sel_registerName("viewDidLoad");
  return sel;
}
SEL viewWillAppearSelector() {
  static const SEL sel = sel_registerName("viewWillAppear:");
  return sel;
}
SEL viewDidAppearSelector() {
  static const SEL sel = sel_registerName("viewDidAppear:");
  return sel;
}
SEL viewWillDisappearSelector() {
  static const SEL sel = sel_registerName("viewWillDisappear:");
  return sel;
}
SEL viewDidDisappearSelector() {
  static const SEL sel = sel_registerName("viewDidDisappear:");
  return sel;
}

}  // namespace

Class UIViewController::runtimeClass() {
  // The table is complete before any caller sees the class, so a library that
  // replaces an entry while it loads always finds the platform's one there.
  static const Class cls = [] {
    Class c = registerClass("UIViewController", RuntimeObject::runtimeClass());
    class_addMethod(c, viewDidLoadSelector(), &platformViewDidLoad);
    class_addMethod(c, viewWillAppearSelector(), &platformViewWillAppear);
    class_addMethod(c, viewDidAppearSelector(), &platformViewDidAppear);
    class_addMethod(c, viewWillDisappearSelector(), &platformViewWillDisappear);
    class_addMethod(c, viewDidDisappearSelector(), &platformViewDidDisappear);
    return c;
  }();
  return cls;
}

namespace {
// Registers the class as the library loads, so that looking it up by name
// (objc_getClass("UIViewController")) finds it before any controller exists.
const Class registeredAtLoad = UIViewController::runtimeClass();
}  // namespace

UIViewController::UIViewController() : RuntimeObject(runtimeClass()) {}

UIViewController::UIViewController(Class cls)
    : RuntimeObject(class_isSubclassOfClass(cls, runtimeClass()) ? cls : runtimeClass()) {}

UIViewController::~UIViewController() = default;

void UIViewController::viewDidLoad() { sendMessage<>(this, viewDidLoadSelector()); }
void UIViewController::viewWillAppear(bool animated) { sendMessage<bool>(this, viewWillAppearSelector(), animated); }
void UIViewController::viewDidAppear(bool animated) { sendMessage<bool>(this, viewDidAppearSelector(), animated); }
void UIViewController::viewWillDisappear(bool animated) {
  sendMessage<bool>(this, viewWillDisappearSelector(), animated);
}
void UIViewController::viewDidDisappear(bool animated) {
  sendMessage<bool>(this, viewDidDisappearSelector(), animated);
}

UIViewController* UIViewController::receiver(id self) { return dynamic_cast<UIViewController*>(self); }

void UIViewController::record(SEL _cmd, std::optional<bool> animated, Appearance appearance) {
  appearance_ = appearance;
  history_.push_back(LifeCycleCall{sel_getName(_cmd), animated});
}

void UIViewController::platformViewDidLoad(id self, SEL _cmd) {
  if (UIViewController* controller = receiver(self)) {
    controller->viewLoaded_ = true;
    controller->history_.push_back(LifeCycleCall{sel_getName(_cmd), std::nullopt});
  }
}

void UIViewController::platformViewWillAppear(id self, SEL _cmd, bool animated) {
  if (UIViewController* controller = receiver(self)) controller->record(_cmd, animated, Appearance::Appearing);
}

void UIViewController::platformViewDidAppear(id self, SEL _cmd, bool animated) {
  if (UIViewController* controller = receiver(self)) controller->record(_cmd, animated, Appearance::Appeared);
}

void UIViewController::platformViewWillDisappear(id self, SEL _cmd, bool animated) {
  if (UIViewController* controller = receiver(self)) controller->record(_cmd, animated, Appearance::Disappearing);
}

void UIViewController::platformViewDidDisappear(id self, SEL _cmd, bool animated) {
  if (UIViewController* controller = receiver(self)) controller->record(_cmd, animated, Appearance::Disappeared);
}

}  // namespace platform
