#include <platform/security/keychain.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include <platform/foundation/device.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/log.h>

#include "keychain_reader.h"
#include "keychain_sqlite.h"

namespace platform {

using namespace keychain_detail;

namespace {

bool KnownAccessibility(const std::string& accessibility) {
  for (const char* known : {kSecAttrAccessibleWhenUnlocked, kSecAttrAccessibleAfterFirstUnlock, kSecAttrAccessibleAlways,
                            kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
                            kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly, kSecAttrAccessibleAlwaysThisDeviceOnly}) {
    if (accessibility == known) return true;
  }
  return false;
}

bool ReadableWhileLocked(const std::string& accessibility) {
  return accessibility == kSecAttrAccessibleAlways || accessibility == kSecAttrAccessibleAlwaysThisDeviceOnly;
}

// The groups the app reaches, its own first, each once.
std::vector<std::string> ReachableGroups(const KeychainAppIdentity& app) {
  std::vector<std::string> groups{app.applicationIdentifier};
  for (const auto& group : app.accessGroups) {
    bool seen = false;
    for (const auto& known : groups) seen = seen || known == group;
    if (!seen) groups.push_back(group);
  }
  return groups;
}

bool Reaches(const std::vector<std::string>& reachable, const std::string& group) {
  for (const auto& known : reachable) {
    if (known == group) return true;
  }
  return false;
}

// Runs a changing statement once per access group (the match bound as ?1 to
// ?5, the rest by `bindRest`), adding up the rows it changed. SQLITE_OK, or
// the first failure.
int RunForEachGroup(sqlite3* db, const char* sql, const KeychainQuery& query, const std::vector<std::string>& groups,
                    int& changed, const std::function<int(Statement&)>& bindRest) {
  Statement statement;
  int rc = statement.prepare(db, sql);
  for (const auto& group : groups) {
    if (rc != SQLITE_OK) break;
    sqlite3_reset(statement.get());
    rc = statement.bindMatch(query, group);
    if (rc == SQLITE_OK) rc = bindRest(statement);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) {
      changed += sqlite3_changes(db);
      rc = SQLITE_OK;
    }
  }
  return rc;
}

// One connection to the store for the length of one change.
class Store {
 public:
  explicit Store(std::string path) : path_(std::move(path)) {}
  ~Store() {
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    turn_.reset();
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  sqlite3* db() const { return db_; }

  // Opens the store for a change, making its folder, file and table when
  // missing, and begins the write transaction.
  KeychainStatus openForWriting() {
    const std::size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateDirectories(path_.substr(0, slash))) {
      return LogStoreFailure("cannot make the folder of the store", path_, "no such folder and none can be made");
    }
    // The file is made here rather than by SQLite so that it is the owner's
    // alone from its first byte, whatever the umask. An existing file keeps
    // its mode.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
      ::fchmod(fd, kPrivateFileMode);
      ::close(fd);
    } else if (errno != EEXIST) {
      return LogStoreFailure("cannot make the store", path_, std::strerror(errno));
    }
    // Writers of the store take turns on an exclusive lock of a file beside
    // it, held for the length of one change. The kernel queues them in
    // order, where SQLite's own lock would have them poll and, with several
    // busy processes, let one of them starve past its busy timeout. Readers
    // never take it; a lock file that cannot be opened leaves the writer to
    // SQLite's lock alone, as a lone process would be.
    turn_ = std::make_unique<FileLock>(path_ + ".lock");
    if (KeychainStatus status = Connect(path_, &db_); status != KeychainStatus::Success) return status;
    // IMMEDIATE takes the write lock now, so that two writers wait for each
    // other at the start instead of one failing at its first change.
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return failSqlite(rc, "cannot begin a change of the store");
    inTransaction_ = true;
    rc = sqlite3_exec(db_, kCreateTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return failSqlite(rc, "cannot prepare the store");
    return KeychainStatus::Success;
  }

  KeychainStatus commit() {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return failSqlite(rc, "cannot save a change of the store");
    inTransaction_ = false;
    return KeychainStatus::Success;
  }

  KeychainStatus failSqlite(int rc, const char* what) { return LogSqliteFailure(db_, rc, what, path_); }

 private:
  std::string path_;
  std::unique_ptr<FileLock> turn_;
  sqlite3* db_ = nullptr;
  bool inTransaction_ = false;
};

bool KnownClass(const std::string& itemClass) { return itemClass == kSecClassGenericPassword; }

// Runs a public call: no exception other than a failing allocation leaves it.
template <class Body>
KeychainStatus Guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Log(std::string("Keychain: unexpected failure: ") + e.what());
    return KeychainStatus::NotAvailable;
  } catch (...) {
    return KeychainStatus::NotAvailable;
  }
}

}  // namespace

std::string KeychainStatusDescription(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::Success: return "success";
    case KeychainStatus::Param: return "invalid parameters";
    case KeychainStatus::NotAvailable: return "keychain not available";
    case KeychainStatus::DuplicateItem: return "duplicate item";
    case KeychainStatus::ItemNotFound: return "item not found";
    case KeychainStatus::InteractionNotAllowed: return "interaction not allowed";
    case KeychainStatus::Decode: return "keychain data damaged";
    case KeychainStatus::MissingEntitlement: return "missing entitlement";
  }
  return "unknown status " + std::to_string(static_cast<int>(status));
}

KeychainAppIdentity KeychainAppIdentity::FromBundle(const Bundle& bundle) {
  KeychainAppIdentity identity;
  const std::string bundleIdentifier = bundle.bundleIdentifier().value_or("");
  const std::string team = bundle.objectForInfoDictionaryKey("TeamIdentifier").optionalString().value_or("");
  identity.applicationIdentifier = team.empty() ? bundleIdentifier : team + "." + bundleIdentifier;
  const Value entitled = bundle.objectForInfoDictionaryKey("keychain-access-groups");
  if (const Array* groups = entitled.asArray()) {
    for (const Value& group : *groups) {
      if (const std::string* text = group.asString(); text && !text->empty()) identity.accessGroups.push_back(*text);
    }
  }
  return identity;
}

Keychain& Keychain::standard() {
  // Never destroyed: code that runs while the process ends may still ask.
  static Keychain* const keychain =
      new Keychain(AppendPathComponent(DeviceHomePath(), "keychain.db"), KeychainAppIdentity::FromBundle(Bundle::main()));
  return *keychain;
}

Keychain::Keychain(std::string path, KeychainAppIdentity app)
    : path_(std::move(path)),
      app_(std::move(app)),
      reachable_(ReachableGroups(app_)),
      reader_(std::make_unique<KeychainReader>(path_)) {}

const std::vector<std::string>& Keychain::groupsOf(const KeychainQuery& query,
                                                   std::vector<std::string>& named) const {
  if (!query.accessGroup) return reachable_;
  named.assign(1, *query.accessGroup);
  return named;
}

Keychain::~Keychain() = default;

KeychainStatus Keychain::add(const KeychainItem& item) {
  return Guarded([&] {
    if (!KnownClass(item.itemClass) || !KnownAccessibility(item.accessibility)) return KeychainStatus::Param;
    const std::string group = item.accessGroup.value_or(app_.applicationIdentifier);
    if (!Reaches(reachable_, group)) return KeychainStatus::MissingEntitlement;

    Store store(path_);
    if (KeychainStatus status = store.openForWriting(); status != KeychainStatus::Success) return status;
    Statement insert;
    int rc = insert.prepare(store.db(), kInsert);
    if (rc == SQLITE_OK) rc = insert.bindText(1, item.itemClass);
    if (rc == SQLITE_OK) rc = insert.bindText(2, group);
    if (rc == SQLITE_OK) rc = insert.bindText(3, item.service);
    if (rc == SQLITE_OK) rc = insert.bindText(4, item.account);
    if (rc == SQLITE_OK) rc = insert.bindData(5, item.value);
    if (rc == SQLITE_OK) rc = insert.bindText(6, item.accessibility);
    if (rc == SQLITE_OK) rc = insert.bindInt(7, item.synchronizable ? 1 : 0);
    if (rc == SQLITE_OK) rc = sqlite3_step(insert.get());
    if (rc == SQLITE_CONSTRAINT_UNIQUE) return KeychainStatus::DuplicateItem;
    if (rc != SQLITE_DONE) return store.failSqlite(rc, "cannot add an item to the store");
    return store.commit();
  });
}

KeychainStatus Keychain::update(const KeychainQuery& query, const KeychainAttributes& changes) {
  return Guarded([&] {
    if (!KnownClass(query.itemClass)) return KeychainStatus::Param;
    if (!changes.value && !changes.accessibility && !changes.synchronizable) return KeychainStatus::Param;
    if (changes.accessibility && !KnownAccessibility(*changes.accessibility)) return KeychainStatus::Param;
    if (query.accessGroup && !Reaches(reachable_, *query.accessGroup)) return KeychainStatus::MissingEntitlement;

    Store store(path_);
    if (KeychainStatus status = store.openForWriting(); status != KeychainStatus::Success) return status;
    std::vector<std::string> named;
    int changed = 0;
    int rc = RunForEachGroup(store.db(), kUpdate, query, groupsOf(query, named), changed, [&](Statement& update) {
      int bound = changes.value ? update.bindData(6, *changes.value) : update.bindNull(6);
      if (bound == SQLITE_OK) bound = update.bindText(7, changes.accessibility);
      if (bound == SQLITE_OK) {
        bound = changes.synchronizable ? update.bindInt(8, *changes.synchronizable ? 1 : 0) : update.bindNull(8);
      }
      return bound;
    });
    // Changing the mark may make one item the same as another.
    if (rc == SQLITE_CONSTRAINT_UNIQUE) return KeychainStatus::DuplicateItem;
    if (rc != SQLITE_OK) return store.failSqlite(rc, "cannot update items of the store");
    if (changed == 0) return KeychainStatus::ItemNotFound;
    return store.commit();
  });
}

KeychainStatus Keychain::remove(const KeychainQuery& query) {
  return Guarded([&] {
    if (!KnownClass(query.itemClass)) return KeychainStatus::Param;
    if (query.accessGroup && !Reaches(reachable_, *query.accessGroup)) return KeychainStatus::MissingEntitlement;

    Store store(path_);
    if (KeychainStatus status = store.openForWriting(); status != KeychainStatus::Success) return status;
    std::vector<std::string> named;
    int removed = 0;
    int rc = RunForEachGroup(store.db(), kDelete, query, groupsOf(query, named), removed,
                             [](Statement&) { return SQLITE_OK; });
    if (rc != SQLITE_OK) return store.failSqlite(rc, "cannot remove items of the store");
    if (removed == 0) return KeychainStatus::ItemNotFound;
    return store.commit();
  });
}

KeychainStatus Keychain::copyMatching(const KeychainQuery& query, KeychainItem* result) {
  return Guarded([&] {
    if (!KnownClass(query.itemClass)) return KeychainStatus::Param;
    if (query.accessGroup && !Reaches(reachable_, *query.accessGroup)) return KeychainStatus::ItemNotFound;

    std::vector<std::string> named;
    KeychainItem found;
    const KeychainStatus status = reader_->find(query, groupsOf(query, named), found);
    if (status != KeychainStatus::Success || result == nullptr) return status;
    if (!ReadableWhileLocked(found.accessibility) && Device::current().fact("DeviceLocked").boolValue()) {
      return KeychainStatus::InteractionNotAllowed;
    }
    *result = std::move(found);
    return KeychainStatus::Success;
  });
}

}  // namespace platform
