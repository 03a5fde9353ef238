// The app-extension entry point (NSExtensionMain) of a widget extension.
//
// A widget extension program links the platform's entry object, whose main()
// goes straight to NSExtensionMain. NSExtensionMain reads the extension's
// Info.plist (the main bundle's): its NSExtension dictionary must name the
// widget extension point, NSExtensionPointIdentifier
// "com.apple.widgetkit-extension". It then runs the program's own main entry,
// `ExtensionProgramMain`, which the program defines and which hands control
// to the widget framework (WidgetBundleMain, widget.h).
//
//   int ExtensionProgramMain(int argc, char** argv) {
//     MyWidgetBundle::main();
//     return 0;
//   }
//
// The process's exit status is the program's, unless the extension's
// Info.plist does not declare a widget extension (status 78, with a line on
// standard error, and the program's entry is not run) or the widget
// framework could not serve what it was asked for (status 1; see widget.h).
//
// Threads: the main thread, once per process.
#pragma once

#include <platform/widgetkit/export.h>

namespace platform::widgetkit {

using ExtensionProgramEntry = int (*)(int argc, char** argv);

// The extension point a widget extension declares.
inline constexpr const char kWidgetExtensionPointIdentifier[] = "com.apple.widgetkit-extension";

PLATFORM_WIDGETKIT_EXPORT int NSExtensionMain(int argc, char** argv, ExtensionProgramEntry programMain);

}  // namespace platform::widgetkit

// The program's own main entry, which a widget extension program defines.
int ExtensionProgramMain(int argc, char** argv);
