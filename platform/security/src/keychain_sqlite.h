// What the keychain's store file and its SQLite statements share: the
// schema, the statements, how an SQLite failure reads to a caller, and one
// connection to the file. Internal to the keychain.
#pragma once

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <platform/security/keychain.h>

// Private to this library: kept out of what it exports.
#pragma GCC visibility push(hidden)
namespace platform::keychain_detail {

// Long enough to wait out another process's write, short enough that a stuck
// store fails a call instead of hanging the host.
inline constexpr int kBusyTimeoutMilliseconds = 5000;

inline constexpr const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS items ("
    " item_class TEXT NOT NULL,"
    " access_group TEXT NOT NULL,"
    " service TEXT NOT NULL,"
    " account TEXT NOT NULL,"
    " value BLOB NOT NULL,"
    " accessibility TEXT NOT NULL,"
    " synchronizable INTEGER NOT NULL,"
    " UNIQUE (item_class, access_group, service, account, synchronizable))";

inline constexpr const char kTableExists[] = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'items'";

// The match of one access group. An unset service or account (NULL) matches
// any; the synchronizable parameter is 0 (No), 1 (Yes) or 2 (Any).
#define KEYCHAIN_MATCH                                                                  \
  " WHERE item_class = ?1 AND access_group = ?2 AND (?3 IS NULL OR service = ?3)"      \
  " AND (?4 IS NULL OR account = ?4) AND (?5 = 2 OR synchronizable = ?5)"

inline constexpr const char kSelect[] =
    "SELECT service, account, value, accessibility, synchronizable FROM items" KEYCHAIN_MATCH
    " ORDER BY rowid LIMIT 1";
inline constexpr const char kDelete[] = "DELETE FROM items" KEYCHAIN_MATCH;
// ?6 to ?8: the new value, accessibility and mark; NULL keeps the old one.
inline constexpr const char kUpdate[] =
    "UPDATE items SET value = coalesce(?6, value), accessibility = coalesce(?7, accessibility),"
    " synchronizable = coalesce(?8, synchronizable)" KEYCHAIN_MATCH;
inline constexpr const char kInsert[] =
    "INSERT INTO items (item_class, access_group, service, account, value, accessibility, synchronizable)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

#undef KEYCHAIN_MATCH

inline int SynchronizableParameter(KeychainSynchronizable synchronizable) {
  switch (synchronizable) {
    case KeychainSynchronizable::No: return 0;
    case KeychainSynchronizable::Yes: return 1;
    case KeychainSynchronizable::Any: return 2;
  }
  return 0;
}

// What an SQLite failure means to a caller: damaged contents, or a store that
// cannot be used now (busy, unreadable, unwritable, full).
inline KeychainStatus StatusForSqlite(int code) {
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
  void finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  // Lets go of the statement without finalizing it.
  sqlite3_stmt* release() { return std::exchange(stmt_, nullptr); }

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

// Opens a connection to the existing store file (READWRITE without CREATE:
// the file exists by now, and a write-protected file is opened for reading
// only, so it may still be read). Logs and answers the failure.
KeychainStatus Connect(const std::string& path, sqlite3** db);

// Logs a failure of the store at `path` (the detail names no stored value)
// and answers `status`.
KeychainStatus LogStoreFailure(const char* what, const std::string& path, const char* detail,
                               KeychainStatus status = KeychainStatus::NotAvailable);

// The same for an SQLite failure, with the connection's message.
inline KeychainStatus LogSqliteFailure(sqlite3* db, int rc, const char* what, const std::string& path) {
  return LogStoreFailure(what, path, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), StatusForSqlite(rc));
}

}  // namespace platform::keychain_detail
#pragma GCC visibility pop
