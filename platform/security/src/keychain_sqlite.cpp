/*
 * Opens a configured SQLite connection to the store, and turns failures into a logged line and a
 * status.
 */
#include "keychain_sqlite.h"

#include <platform/foundation/log.h>

namespace platform::keychain_detail {

KeychainStatus Connect(const std::string& path, sqlite3** db) {
  int rc = sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // Logged before the close, because the message is read from this handle.
    const KeychainStatus status = LogSqliteFailure(*db, rc, "cannot open the store", path);
    sqlite3_close_v2(*db);  // a failed opening still hands out a handle
    *db = nullptr;
    return status;
  }
  // StatusForSqlite still works with extended codes, as it masks them.
  sqlite3_extended_result_codes(*db, 1);
  sqlite3_busy_timeout(*db, kBusyTimeoutMilliseconds);
  return KeychainStatus::Success;
}

KeychainStatus LogStoreFailure(const char* what, const std::string& path, const char* detail, KeychainStatus status) {
  Log("Keychain: " + std::string(what) + " " + path + ": " + detail);
  return status;
}

}  // namespace platform::keychain_detail
