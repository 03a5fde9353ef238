// The main bundle (NSBundle.mainBundle): the app's identifier, its information
// dictionary and its resources.
//
// The bundle folder comes from PLATFORM_BUNDLE, else the folder of the
// running executable. Its Info.plist (binary or XML) is the information
// dictionary. Without an Info.plist the bundle has development defaults:
// CFBundleIdentifier "dev.local.<executable name>", CFBundleExecutable the
// executable's name, CFBundleVersion "1" and CFBundleShortVersionString "1.0".
// Read at first use and kept for the process. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include <platform/foundation/value.h>

namespace platform {

class Bundle {
 public:
  static Bundle& main();

  const std::string& bundlePath() const { return path_; }
  std::optional<std::string> bundleIdentifier() const;
  const Dictionary& infoDictionary() const { return info_; }
  Value objectForInfoDictionaryKey(const std::string& key) const { return info_.objectForKey(key); }
  // The path of a resource file in the bundle folder, or nothing.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const;
  // Where the store keeps the app's receipt: StoreKit/receipt in the app's
  // container (filesystem.h). The file is there only once the store wrote
  // one, after the app's first purchase.
  std::optional<std::string> appStoreReceiptURL() const;

  // Reads a bundle from a folder (for tests; the main bundle reads its own).
  explicit Bundle(std::string path);

 private:
  std::string path_;
  Dictionary info_;
};

}  // namespace platform
