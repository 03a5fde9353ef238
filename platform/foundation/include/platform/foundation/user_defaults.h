// The standard user defaults (NSUserDefaults.standardUserDefaults).
//
// Property-list values under text keys, kept in memory and in
// Library/Preferences/<bundle identifier>.plist of the app container, as a
// binary property list. The file is read at first use. synchronize() writes
// the whole store atomically (temporary file, flush, rename), so a new process
// reads what an earlier one synchronized and a crash mid-write never leaves a
// torn file. The file is the user's alone (mode 0600, whatever the umask):
// it holds what the app keeps of its user and its keys. A damaged
// preferences file never crashes the host: it is moved aside (kept as
// "<name>.plist.damaged-<time>") and the store starts empty.
//
//   auto& defaults = platform::UserDefaults::standard();
//   defaults.setObject("x", "key");
//   defaults.synchronize();
//
// Values that are not property-list values (an object, the null marker, a
// set, a text that is not UTF-8 or holds NUL) and keys that are not UTF-8
// text without NUL are refused alone, with a log line: setObject() leaves the
// store unchanged and answers false, and every other value is still written.
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <platform/foundation/value.h>

namespace platform {

class UserDefaults {
 public:
  static UserDefaults& standard();

  // A store over a given file (for tests; the standard one finds its own).
  explicit UserDefaults(std::string path);

  Value objectForKey(const std::string& key);
  // Setting nothing removes the key. Answers false for a key or value that a
  // property list cannot hold, which is not stored.
  bool setObject(const Value& value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  bool boolForKey(const std::string& key);
  std::int64_t integerForKey(const std::string& key);
  double doubleForKey(const std::string& key);
  std::optional<std::string> stringForKey(const std::string& key);
  void setBool(bool value, const std::string& key);
  void setInteger(std::int64_t value, const std::string& key);
  void setDouble(double value, const std::string& key);

  // Writes the store to its file when it changed since the last write.
  // Answers whether the file now holds the store.
  bool synchronize();

  Dictionary dictionaryRepresentation();
  const std::string& path() const { return path_; }

 private:
  void loadLocked();
  std::string path_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool dirty_ = false;
  // Set when the file could be neither read nor moved aside: writing would
  // then replace what we could not keep, so synchronize() refuses.
  bool writeBlocked_ = false;
  Dictionary values_;
};

}  // namespace platform
