#include <platform/runtime/window.h>

namespace platform {
namespace {

// The key window, held weakly: the app owns its windows. Used on the main
// thread only, as windows are.
std::weak_ptr<UIWindow>& KeyWindowSlot() {
  static std::weak_ptr<UIWindow> slot;
  return slot;
}

}  // namespace

Class UIWindow::runtimeClass() {
  static const Class cls = registerClass("UIWindow", RuntimeObject::runtimeClass());
  return cls;
}

namespace {
// Registers the class as the library loads, so that looking it up by name
// finds it before any window exists.
const Class registeredAtLoad = UIWindow::runtimeClass();
}  // namespace

UIWindow::UIWindow() : RuntimeObject(runtimeClass()) {}

UIWindow::~UIWindow() = default;

std::shared_ptr<UIWindow> UIWindow::keyWindow() { return KeyWindowSlot().lock(); }

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  rootViewController_ = std::move(controller);
}

void UIWindow::makeKeyAndVisible() {
  hidden_ = false;
  // A window that nobody owns through a shared_ptr cannot be held weakly; it
  // is shown but not made key.
  if (auto self = weak_from_this().lock()) KeyWindowSlot() = self;
}

bool UIWindow::isKeyWindow() const { return KeyWindowSlot().lock().get() == this; }

}  // namespace platform
