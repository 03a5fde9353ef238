// Own folders for a program that links a kit whose facade is made while the
// library loads (and so opens its files before main() or any static of the
// program runs).
//
// TEST_SUPPORT_EARLY_FOLDERS(infoPlistXml), placed in exactly one source file
// of a test or benchmark program, gives the process a fresh temporary folder
// before any library initialiser runs (an entry of the program's preinit
// array): PLATFORM_APP_CONTAINER (<folder>/app), PLATFORM_DEVICE_HOME
// (<folder>/device) and PLATFORM_BUNDLE (<folder>/bundle, holding the given
// Info.plist). The C library sets the environment up again after that hook,
// so the hook starts the program again, with the same arguments and the new
// variables. The folder is removed when the process exits. A process started
// with PLATFORM_APP_CONTAINER already set keeps the folders it was given.
//
// The hook runs before the C++ runtime is set up, so it uses only the C
// library.
#pragma once

namespace test_support {

// Makes the folders and starts the program again (argv) with the variables
// set; when they are set already, only adopts the folder that an earlier image
// of this process made.
void MakeEarlyFolders(const char* infoPlistXml, char** argv, char** envp);
// The folder made by MakeEarlyFolders, or nullptr.
const char* EarlyFolder();

}  // namespace test_support

// The Info.plist of an app of the maker (team Q3HXM5WN9B, entitled to the
// keychain group Q3HXM5WN9B.SHARED); both arguments are string literals.
#define TEST_SUPPORT_MAKER_APP_INFO_PLIST(BUNDLE_IDENTIFIER, BUNDLE_VERSION)                          \
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"                          \
  "  <key>CFBundleIdentifier</key><string>" BUNDLE_IDENTIFIER "</string>\n"                           \
  "  <key>CFBundleVersion</key><string>" BUNDLE_VERSION "</string>\n"                                 \
  "  <key>TeamIdentifier</key><string>Q3HXM5WN9B</string>\n"                                          \
  "  <key>keychain-access-groups</key><array><string>Q3HXM5WN9B.SHARED</string></array>\n"            \
  "</dict>\n</plist>\n"

#define TEST_SUPPORT_EARLY_FOLDERS(INFO_PLIST_XML)                                                  \
  namespace {                                                                                       \
  void TestSupportEarlyFoldersHook(int, char** argv, char** envp) { ::test_support::MakeEarlyFolders(INFO_PLIST_XML, argv, envp); } \
  [[gnu::used, gnu::section(".preinit_array")]] void (*const testSupportEarlyFoldersEntry)(int, char**, char**) = \
      &TestSupportEarlyFoldersHook;                                                                 \
  }
