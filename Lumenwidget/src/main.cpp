// The program's own main entry, which NSExtensionMain runs once the
// extension's Info.plist has been read.
#include <Lumenwidget/LumenwidgetBundle.h>
#include <platform/widgetkit/extension.h>

int ExtensionProgramMain(int, char**) {
  LumenwidgetBundle::main();
  return 0;
}
