// The extension's widget bundle: exactly one widget, the live activity.
//
// The program's main entry calls LumenwidgetBundle::main(), which hands
// control to the widget framework for this bundle.
//
// Threads: the main thread.
#pragma once

#include <Lumenwidget/LumenwidgetLiveActivity.h>

class LumenwidgetBundle : public platform::widgetkit::WidgetBundle {
 public:
  std::vector<std::shared_ptr<const platform::widgetkit::Widget>> body() const override;

  // The widget bundle's main operation.
  static void main();
};
