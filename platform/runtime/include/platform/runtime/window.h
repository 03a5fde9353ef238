// The device's window (UIKit's UIWindow): the surface that an app's views,
// and the system sheets it asks for, are shown on.
//
// UIWindow is the runtime class "UIWindow" (superclass "NSObject"). A window
// may hold a root view controller and may be made the app's key window, the
// one that takes the user's input; making one window key makes the key window
// before it an ordinary one. The system sheets (the sign-in sheet, for one)
// are shown over the window that their caller names as the anchor.
//
//   auto window = std::make_shared<platform::UIWindow>();
//   window->setRootViewController(std::make_shared<MenuController>());
//   window->makeKeyAndVisible();
//   platform::UIWindow::keyWindow();   // this window
//
// The app owns its windows (shared_ptr); the platform refers to the key window
// only weakly, so a window that the app drops stops being key.
//
// Thread: a window is used on the main thread, like the device's; the runtime
// class may be asked for from any thread.
#pragma once

#include <memory>

#include <platform/runtime/runtime.h>
#include <platform/runtime/view_controller.h>

namespace platform {

class UIWindow : public RuntimeObject, public std::enable_shared_from_this<UIWindow> {
 public:
  // The runtime class "UIWindow", registered when this library loads.
  static Class runtimeClass();
  // The app's key window, if it has one.
  static std::shared_ptr<UIWindow> keyWindow();

  UIWindow();
  ~UIWindow() override;

  std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
  void setRootViewController(std::shared_ptr<UIViewController> controller);

  // Shows the window and makes it the key window.
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

 private:
  std::shared_ptr<UIViewController> rootViewController_;
  bool hidden_ = true;
};

}  // namespace platform
