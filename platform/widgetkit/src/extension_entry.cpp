// The entry point of a widget extension program: the process starts in the
// platform's NSExtensionMain, which runs the program's own main entry.
#include <platform/widgetkit/extension.h>

int main(int argc, char** argv) { return platform::widgetkit::NSExtensionMain(argc, argv, &ExtensionProgramMain); }
