#include <platform/foundation/bundle.h>

#include <cstdlib>

#include <platform/foundation/filesystem.h>
#include <platform/foundation/log.h>
#include <platform/foundation/plist.h>

#include "filesystem_internal.h"

namespace platform {
namespace {

std::string ExecutableName() {
  std::string name = internal::LastComponent(internal::ExecutablePath());
  return name.empty() ? "app" : name;
}

// What a bundle without an Info.plist answers, so that a program run from a
// build folder still has an identity.
Dictionary DevelopmentInfo() {
  const std::string executable = ExecutableName();
  return Dictionary{
      {"CFBundleIdentifier", "dev.local." + executable},
      {"CFBundleExecutable", executable},
      {"CFBundleVersion", "1"},
      {"CFBundleShortVersionString", "1.0"},
  };
}

}  // namespace

Bundle::Bundle(std::string path) : path_(std::move(path)) {
  const std::string infoPath = AppendPathComponent(path_, "Info.plist");
  if (!FileExists(infoPath)) {
    info_ = DevelopmentInfo();
    return;
  }
  std::string error;
  auto info = PropertyListFromFile(infoPath, &error);
  if (info && info->isDictionary()) {
    // Used as it is: a bundle that ships an Info.plist says what it means.
    info_ = *info->asDictionary();
    return;
  }
  Log("Bundle: cannot use " + infoPath + " (" + (info ? std::string("its root is not a dictionary") : error) +
      "); using the development defaults");
  info_ = DevelopmentInfo();
}

Bundle& Bundle::main() {
  // Never destroyed: code that runs while the process ends may still ask.
  static Bundle* const bundle = [] {
    if (const char* env = std::getenv("PLATFORM_BUNDLE"); env && *env) {
      return new Bundle(internal::AbsoluteFolder(env));
    }
    std::string executable = internal::ExecutablePath();
    return new Bundle(executable.empty() ? internal::AbsoluteFolder(".") : internal::DirectoryOf(executable));
  }();
  return *bundle;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  auto identifier = info_.objectForKey("CFBundleIdentifier").optionalString();
  if (identifier && identifier->empty()) return std::nullopt;
  return identifier;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension) const {
  std::string file = name;
  if (!extension.empty()) file += (extension[0] == '.' ? "" : ".") + extension;
  // A resource is a file of this folder: a name that would reach outside it
  // (through "/" or "..") names no resource.
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos ||
      file.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::string path = AppendPathComponent(path_, file);
  if (!FileExists(path)) return std::nullopt;
  return path;
}

std::optional<std::string> Bundle::appStoreReceiptURL() const {
  return AppendPathComponent(AppContainerPath(), "StoreKit/receipt");
}

}  // namespace platform
