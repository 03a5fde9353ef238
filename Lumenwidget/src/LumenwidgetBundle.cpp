/*
 * Makes a new widget at each body() call and hands a temporary bundle to WidgetBundleMain().
 */
#include <Lumenwidget/LumenwidgetBundle.h>

std::vector<std::shared_ptr<const platform::widgetkit::Widget>> LumenwidgetBundle::body() const {
  return {std::make_shared<const LumenwidgetLiveActivity>()};
}

void LumenwidgetBundle::main() { platform::widgetkit::WidgetBundleMain(LumenwidgetBundle()); }
