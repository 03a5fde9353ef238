#include <platform/security/keychain.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include <platform/foundation/device.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/log.h>

namespace platform {
namespace {

// Long enough to wait out another process's write, short enough that a stuck
// store fails a call instead of hanging the host.
constexpr int kBusyTimeoutMilliseconds = 5000;

constexpr const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS items ("
    " item_class TEXT NOT NULL,"
    " access_group TEXT NOT NULL,"
    " service TEXT NOT NULL,"
    " account TEXT NOT NULL,"
    " value BLOB NOT NULL,"
    " accessibility TEXT NOT NULL,"
    " synchronizable INTEGER NOT NULL,"
    " UNIQUE (item_class, access_group, service, account, synchronizable))";

constexpr const char kTableExists[] = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'items'";

// The match of one access group. An unset service or account (NULL) matches
// any; the synchronizable parameter is 0 (No), 1 (Yes) or 2 (Any).
#define KEYCHAIN_MATCH                                                                  \
  " WHERE item_class = ?1 AND access_group = ?2 AND (?3 IS NULL OR service = ?3)"      \
  " AND (?4 IS NULL OR account = ?4) AND (?5 = 2 OR synchronizable = ?5)"

constexpr const char kSelect[] =
    "SELECT service, account, value, accessibility, synchronizable FROM items" KEYCHAIN_MATCH
    " ORDER BY rowid LIMIT 1";
constexpr const char kDelete[] = "DELETE FROM items" KEYCHAIN_MATCH;
// ?6 to ?8: the new value, accessibility and mark; NULL keeps the old one.
constexpr const char kUpdate[] =
    "UPDATE items SET value = coalesce(?6, value), accessibility = coalesce(?7, accessibility),"
    " synchronizable = coalesce(?8, synchronizable)" KEYCHAIN_MATCH;
constexpr const char kInsert[] =
    "INSERT INTO items (item_class, access_group, service, account, value, accessibility, synchronizable)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

#undef KEYCHAIN_MATCH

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

int SynchronizableParameter(KeychainSynchronizable synchronizable) {
  switch (synchronizable) {
    case KeychainSynchronizable::No: return 0;
    case KeychainSynchronizable::Yes: return 1;
    case KeychainSynchronizable::Any: return 2;
  }
  return 0;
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

bool Reaches(const KeychainAppIdentity& app, const std::string& group) {
  for (const auto& known : ReachableGroups(app)) {
    if (known == group) return true;
  }
  return false;
}

// The groups a query searches: the one it names, or all the app reaches.
std::vector<std::string> GroupsOf(const KeychainQuery& query, const KeychainAppIdentity& app) {
  if (query.accessGroup) return {*query.accessGroup};
  return ReachableGroups(app);
}

// What an SQLite failure means to a caller: damaged contents, or a store that
// cannot be used now (busy, unreadable, unwritable, full).
KeychainStatus StatusForSqlite(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:  // a database whose schema is not the keychain's
      return KeychainStatus::Decode;
    default:
      return KeychainStatus::NotAvailable;
  }
}

class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int prepare(sqlite3* db, const char* sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }

  // Binding fails (SQLITE_TOOBIG) for what SQLite cannot hold; text is bound
  // with its length, so any bytes stay as given.
  int bindText(int index, const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return SQLITE_TOOBIG;
    return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  int bindText(int index, const std::optional<std::string>& text) {
    return text ? bindText(index, *text) : sqlite3_bind_null(stmt_, index);
  }
  int bindData(int index, const Data& data) {
    if (data.size() > static_cast<std::size_t>(INT_MAX)) return SQLITE_TOOBIG;
    // A null pointer would bind NULL, not an empty value.
    if (data.empty()) return sqlite3_bind_zeroblob(stmt_, index, 0);
    return sqlite3_bind_blob(stmt_, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  }
  int bindInt(int index, int value) { return sqlite3_bind_int(stmt_, index, value); }
  int bindNull(int index) { return sqlite3_bind_null(stmt_, index); }

  // Binds the match of one access group (parameters ?1 to ?5).
  int bindMatch(const KeychainQuery& query, const std::string& group) {
    int rc = SQLITE_OK;
    if (rc == SQLITE_OK) rc = bindText(1, query.itemClass);
    if (rc == SQLITE_OK) rc = bindText(2, group);
    if (rc == SQLITE_OK) rc = bindText(3, query.service);
    if (rc == SQLITE_OK) rc = bindText(4, query.account);
    if (rc == SQLITE_OK) rc = bindInt(5, SynchronizableParameter(query.synchronizable));
    return rc;
  }

  std::string columnText(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  Data columnData(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    return bytes ? Data(bytes, bytes + sqlite3_column_bytes(stmt_, column)) : Data();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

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

// One connection to the store for the length of one call.
class Store {
 public:
  explicit Store(std::string path) : path_(std::move(path)) {}
  ~Store() {
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  sqlite3* db() const { return db_; }

  // Opens an existing store for a lookup. ItemNotFound when there is no store
  // (nothing to find, and a lookup makes no file) or it has no items yet.
  KeychainStatus openForReading() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
      if (errno == ENOENT) return KeychainStatus::ItemNotFound;
      return fail("cannot reach the store", std::strerror(errno));
    }
    if (KeychainStatus status = connect(); status != KeychainStatus::Success) return status;
    Statement exists;
    int rc = exists.prepare(db_, kTableExists);
    if (rc == SQLITE_OK) rc = sqlite3_step(exists.get());
    if (rc == SQLITE_DONE) return KeychainStatus::ItemNotFound;
    if (rc != SQLITE_ROW) return failSqlite(rc, "cannot read the store");
    return KeychainStatus::Success;
  }

  // Opens the store for a change, making its folder, file and table when
  // missing, and begins the write transaction.
  KeychainStatus openForWriting() {
    const std::size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateDirectories(path_.substr(0, slash))) {
      return fail("cannot make the folder of the store", "no such folder and none can be made");
    }
    // The file is made here rather than by SQLite so that it is the owner's
    // alone from its first byte, whatever the umask. An existing file keeps
    // its mode.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      ::close(fd);
    } else if (errno != EEXIST) {
      return fail("cannot make the store", std::strerror(errno));
    }
    if (KeychainStatus status = connect(); status != KeychainStatus::Success) return status;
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

  // Logs the SQLite failure (its message names no stored value) and answers
  // its status.
  KeychainStatus failSqlite(int rc, const char* what) {
    return fail(what, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc), StatusForSqlite(rc));
  }

 private:
  KeychainStatus connect() {
    // READWRITE without CREATE: the file exists by now, and a write-protected
    // file is opened for reading only. The store may then still be read.
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) return failSqlite(rc, "cannot open the store");
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
    return KeychainStatus::Success;
  }

  KeychainStatus fail(const char* what, const char* detail,
                      KeychainStatus status = KeychainStatus::NotAvailable) {
    Log("Keychain: " + std::string(what) + " " + path_ + ": " + detail);
    return status;
  }

  std::string path_;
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

Keychain::Keychain(std::string path, KeychainAppIdentity app) : path_(std::move(path)), app_(std::move(app)) {}

Keychain::~Keychain() = default;

KeychainStatus Keychain::add(const KeychainItem& item) {
  return Guarded([&] {
    if (!KnownClass(item.itemClass) || !KnownAccessibility(item.accessibility)) return KeychainStatus::Param;
    const std::string group = item.accessGroup.value_or(app_.applicationIdentifier);
    if (!Reaches(app_, group)) return KeychainStatus::MissingEntitlement;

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
    if (query.accessGroup && !Reaches(app_, *query.accessGroup)) return KeychainStatus::MissingEntitlement;

    Store store(path_);
    if (KeychainStatus status = store.openForWriting(); status != KeychainStatus::Success) return status;
    int changed = 0;
    int rc = RunForEachGroup(store.db(), kUpdate, query, GroupsOf(query, app_), changed, [&](Statement& update) {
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
    if (query.accessGroup && !Reaches(app_, *query.accessGroup)) return KeychainStatus::MissingEntitlement;

    Store store(path_);
    if (KeychainStatus status = store.openForWriting(); status != KeychainStatus::Success) return status;
    int removed = 0;
    int rc = RunForEachGroup(store.db(), kDelete, query, GroupsOf(query, app_), removed,
                             [](Statement&) { return SQLITE_OK; });
    if (rc != SQLITE_OK) return store.failSqlite(rc, "cannot remove items of the store");
    if (removed == 0) return KeychainStatus::ItemNotFound;
    return store.commit();
  });
}

KeychainStatus Keychain::copyMatching(const KeychainQuery& query, KeychainItem* result) {
  return Guarded([&] {
    if (!KnownClass(query.itemClass)) return KeychainStatus::Param;
    if (query.accessGroup && !Reaches(app_, *query.accessGroup)) return KeychainStatus::ItemNotFound;

    Store store(path_);
    if (KeychainStatus status = store.openForReading(); status != KeychainStatus::Success) return status;
    Statement select;
    int rc = select.prepare(store.db(), kSelect);
    // One statement per group, in the order the app reaches them, so that
    // the app's own item wins over a shared one of the same name.
    for (const auto& group : GroupsOf(query, app_)) {
      if (rc != SQLITE_OK) break;
      sqlite3_reset(select.get());
      rc = select.bindMatch(query, group);
      if (rc == SQLITE_OK) rc = sqlite3_step(select.get());
      if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
        continue;
      }
      if (rc != SQLITE_ROW) break;

      KeychainItem found;
      found.itemClass = query.itemClass;
      found.accessGroup = group;
      found.service = select.columnText(0);
      found.account = select.columnText(1);
      found.value = select.columnData(2);
      found.accessibility = select.columnText(3);
      found.synchronizable = sqlite3_column_int(select.get(), 4) != 0;
      if (result == nullptr) return KeychainStatus::Success;
      if (!ReadableWhileLocked(found.accessibility) && Device::current().fact("DeviceLocked").boolValue()) {
        return KeychainStatus::InteractionNotAllowed;
      }
      *result = std::move(found);
      return KeychainStatus::Success;
    }
    if (rc != SQLITE_OK) return store.failSqlite(rc, "cannot read the store");
    return KeychainStatus::ItemNotFound;
  });
}

}  // namespace platform
