#include "test_support.h"

#include <cstdlib>
#include <filesystem>

#include <platform/foundation/plist.h>

namespace testing_support {

namespace {
// Runs before the tests, after the library's own load: the platform reads the
// container's location at first use, which no test has made yet.
struct ProcessContainer {
  TempDir dir;
  std::string container = dir / "app";
  ProcessContainer() {
    setenv("PLATFORM_APP_CONTAINER", container.c_str(), 1);
    setenv("PLATFORM_DEVICE_HOME", (dir / "device").c_str(), 1);
    // An app of the maker, entitled to the maker's shared keychain group.
    WriteBundle(dir / "bundle", {{"CFBundleIdentifier", kTestBundleIdentifier},
                                 {"CFBundleVersion", "42"},
                                 {"TeamIdentifier", "Q3HXM5WN9B"},
                                 {"keychain-access-groups", platform::Array{"Q3HXM5WN9B.SHARED"}}});
    setenv("PLATFORM_BUNDLE", (dir / "bundle").c_str(), 1);
  }
};
ProcessContainer& Container() {
  static ProcessContainer container;
  return container;
}
[[maybe_unused]] const bool containerSetEarly = (Container(), true);
}  // namespace

const std::string& ProcessAppContainer() { return Container().container; }

std::string ProcessDeviceHome() { return Container().dir / "device"; }

void WriteBundle(const std::string& folder, const platform::Dictionary& info) {
  std::filesystem::create_directories(folder);
  if (!platform::WritePropertyListFile(folder + "/Info.plist", platform::Value(info),
                                       platform::PropertyListFormat::XML)) {
    throw std::runtime_error("cannot write " + folder + "/Info.plist");
  }
}

platform::Value MemoryStore::objectForKey(const std::string& key) {
  auto found = values.find(key);
  return found == values.end() ? platform::Value() : found->second;
}

void MemoryStore::setObject(const platform::Value& value, const std::string& forKey) {
  ++writes;
  if (value.isNothing()) {
    values.erase(forKey);
  } else {
    values[forKey] = value;
  }
}

void MemoryStore::removeObjectForKey(const std::string& key) {
  ++writes;
  values.erase(key);
}

ProcessResult RunHostScript(const std::vector<std::string>& environment, const std::string& script) {
  return test_support::RunProcess(HOST_SCRIPT_PATH, {}, environment, script);
}

}  // namespace testing_support
