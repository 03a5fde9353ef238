#include <platform/runtime/window.h>

#include <memory>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(UIWindow, IsFoundByNameAndOneKeyWindowAtATimeIsHeldWeakly) {
  EXPECT_EQ(objc_getClass("UIWindow"), UIWindow::runtimeClass());
  EXPECT_TRUE(class_isSubclassOfClass(UIWindow::runtimeClass(), RuntimeObject::runtimeClass()));

  auto first = std::make_shared<UIWindow>();
  auto second = std::make_shared<UIWindow>();
  EXPECT_TRUE(first->isHidden());
  EXPECT_EQ(UIWindow::keyWindow(), nullptr);

  auto root = std::make_shared<UIViewController>();
  first->setRootViewController(root);
  first->makeKeyAndVisible();
  EXPECT_EQ(first->rootViewController(), root);
  EXPECT_FALSE(first->isHidden());
  EXPECT_EQ(UIWindow::keyWindow(), first);

  second->makeKeyAndVisible();
  EXPECT_TRUE(second->isKeyWindow());
  EXPECT_FALSE(first->isKeyWindow());

  second.reset();
  EXPECT_EQ(UIWindow::keyWindow(), nullptr);

  // A window that no shared_ptr owns is shown but cannot become key.
  UIWindow onTheStack;
  onTheStack.makeKeyAndVisible();
  EXPECT_FALSE(onTheStack.isHidden());
  EXPECT_FALSE(onTheStack.isKeyWindow());
}

}  // namespace
}  // namespace platform
