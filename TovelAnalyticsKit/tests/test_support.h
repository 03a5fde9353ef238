// Helpers of the kit's tests: the process's own app container, an in-memory
// key-value store, and launching tools/host-script as a real process.
#pragma once

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <test_support/support.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The app container, device folder and bundle that this test process uses:
// set before the platform first looks at them, and the same for the whole
// process. The bundle is an app of the maker (team Q3HXM5WN9B, entitled to
// the keychain group Q3HXM5WN9B.SHARED) with build version "42".
inline constexpr char kTestBundleIdentifier[] = "com.tovelgames.kittests";
const std::string& ProcessAppContainer();
std::string ProcessDeviceHome();

// Writes folder/Info.plist (XML) with the given entries.
void WriteBundle(const std::string& folder, const platform::Dictionary& info);

// A key-value store in memory, counting writes.
class MemoryStore : public platform::Object, public TovelAPIKeyValueStore {
 public:
  platform::Value objectForKey(const std::string& key) override;
  void setObject(const platform::Value& value, const std::string& forKey) override;
  void removeObjectForKey(const std::string& key) override;
  std::map<std::string, platform::Value> values;
  int writes = 0;
};

// The rows of the request store's table in the file, in ID order, read with
// a connection of the test's own (a failure when there is no table).
struct Row {
  std::int64_t id = 0;
  std::string className;
  std::string data;
};
std::vector<Row> Rows(const std::string& path);
std::vector<std::int64_t> RowIds(const std::string& path);
// Runs the statements on the file (made when missing) as another writer of
// it would: a failure of the test when they fail.
void ExecuteOnFile(const std::string& path, const std::string& sql);
// Adds a row as another writer of the file would.
void InsertRow(const std::string& path, const std::string& data, const std::string& className);

// One launch of tools/host-script with the given environment additions
// (NAME=VALUE) and the script on its standard input.
ProcessResult RunHostScript(const std::vector<std::string>& environment, const std::string& script);

}  // namespace test_support
