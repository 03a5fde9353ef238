#include <platform/foundation/user_defaults.h>

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <platform/foundation/bundle.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/log.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/plist.h>

#include "filesystem_internal.h"

namespace platform {
namespace {

// Preferences files are small; this only keeps a stray huge file from being
// read whole into memory.
constexpr std::size_t kMaxPreferencesBytes = 64u << 20;

// Numbers in texts are read the same whatever the process's locale is.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

std::int64_t TextInteger(const std::string& text) {
  // Leading blanks, a sign and decimal digits, up to the first other
  // character; out of range saturates.
  return strtoll_l(text.c_str(), nullptr, 10, CLocale());
}

double TextDouble(const std::string& text) { return strtod_l(text.c_str(), nullptr, CLocale()); }

}  // namespace

UserDefaults& UserDefaults::standard() {
  // Never destroyed: code that runs while the process ends may still ask.
  static UserDefaults* const defaults = [] {
    auto identifier = Bundle::main().bundleIdentifier().value_or("dev.local.app");
    std::string file = internal::SafePathComponent(identifier, "dev.local.app") + ".plist";
    return new UserDefaults(AppendPathComponent(AppContainerPath(), "Library/Preferences/" + file));
  }();
  return *defaults;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {}

void UserDefaults::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  std::string bytes;
  std::string error;
  switch (internal::ReadWholeFile(path_, kMaxPreferencesBytes, bytes, &error)) {
    case internal::ReadStatus::Missing:
      return;
    case internal::ReadStatus::Failed:
      // The file is there but cannot be read; it may be sound, so it must
      // not be replaced by what this process writes.
      writeBlocked_ = true;
      Log("UserDefaults: cannot read " + path_ + " (" + error + "); keeping it and not writing over it");
      return;
    case internal::ReadStatus::Ok:
      break;
  }
  auto value = PropertyListFromData(bytes, &error);
  if (value && value->isDictionary()) {
    values_ = *value->asDictionary();
    return;
  }
  if (value) error = "its root is not a dictionary";
  std::string failure;
  std::string kept = MoveFileAside(path_, &failure);
  if (kept.empty()) {
    writeBlocked_ = true;
    Log("UserDefaults: " + path_ + " is damaged (" + error + ") and cannot be moved aside (" + failure +
        "); starting empty without writing over it");
  } else {
    Log("UserDefaults: " + path_ + " is damaged (" + error + "); kept it as " + kept + " and starting empty");
  }
}

Value UserDefaults::objectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  return values_.objectForKey(key);
}

bool UserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.isNothing()) {
    removeObjectForKey(key);
    return true;
  }
  // Refused alone: one key or value that the file cannot hold would
  // otherwise make every later write of the whole store fail. The key is
  // left out of the line, as it may carry a secret (an API key).
  if (!IsPropertyListValue(Value(key))) {
    Log("UserDefaults: refused a key that is not UTF-8 text without NUL; nothing is stored under it");
    return false;
  }
  if (!IsPropertyListValue(value)) {
    Log("UserDefaults: refused a value that a property list cannot hold; the key keeps its old value");
    return false;
  }
  std::lock_guard lock(mutex_);
  loadLocked();
  values_.setObject(value, key);
  dirty_ = true;
  return true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (!values_.contains(key)) return;
  values_.removeObjectForKey(key);
  dirty_ = true;
}

bool UserDefaults::boolForKey(const std::string& key) {
  Value value = objectForKey(key);
  if (value.isNumber()) return value.boolValue();
  if (const std::string* text = value.asString()) return TextBoolValue(*text);
  return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) {
  Value value = objectForKey(key);
  if (value.isNumber()) return value.int64Value();
  if (const std::string* text = value.asString()) return TextInteger(*text);
  return 0;
}

double UserDefaults::doubleForKey(const std::string& key) {
  Value value = objectForKey(key);
  if (value.isNumber()) return value.doubleValue();
  if (const std::string* text = value.asString()) return TextDouble(*text);
  return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
  Value value = objectForKey(key);
  // As on the platform, a number answers its text form.
  if (value.isString() || value.isNumber()) return value.description();
  return std::nullopt;
}

void UserDefaults::setBool(bool value, const std::string& key) { setObject(Value(value), key); }

void UserDefaults::setInteger(std::int64_t value, const std::string& key) { setObject(Value(value), key); }

void UserDefaults::setDouble(double value, const std::string& key) { setObject(Value(value), key); }

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (writeBlocked_) return false;
  // Nothing changed: the file holds the store, unless it has gone since.
  if (!dirty_ && (values_.empty() || FileExists(path_))) return true;
  std::string error;
  const std::string folder = internal::DirectoryOf(path_);
  if (!CreateDirectories(folder)) {
    Log("UserDefaults: cannot create " + folder + "; the preferences stay unsaved");
    return false;
  }
  // They hold what the app keeps of its user and its keys: the user's alone.
  if (!WritePropertyListFile(path_, values_, PropertyListFormat::Binary, &error, kPrivateFileMode)) {
    Log("UserDefaults: cannot write " + path_ + " (" + error + ")");
    return false;
  }
  dirty_ = false;
  return true;
}

Dictionary UserDefaults::dictionaryRepresentation() {
  std::lock_guard lock(mutex_);
  loadLocked();
  return values_;
}

}  // namespace platform
