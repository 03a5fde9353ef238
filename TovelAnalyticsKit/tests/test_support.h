// Shared helpers of the kit's tests: temporary folders, an in-memory
// key-value store, and running tools/host-script as a real process.
#pragma once

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The app container that this test process uses: set before the platform
// first looks at it, and the same for the whole process.
const std::string& ProcessAppContainer();

// A key-value store in memory, counting writes.
class MemoryStore : public platform::Object, public TovelAPIKeyValueStore {
 public:
  platform::Value objectForKey(const std::string& key) override;
  void setObject(const platform::Value& value, const std::string& forKey) override;
  void removeObjectForKey(const std::string& key) override;
  std::map<std::string, platform::Value> values;
  int writes = 0;
};

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  // The value of a "name=value" line of the output, or nothing.
  std::optional<std::string> value(const std::string& name) const;
};

// One launch of tools/host-script with the given environment additions
// (NAME=VALUE) and the script on its standard input.
ProcessResult RunHostScript(const std::vector<std::string>& environment, const std::string& script);

void WriteFile(const std::string& path, const std::string& contents);

}  // namespace testing_support
