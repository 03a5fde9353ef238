#include "test_support.h"

#include <test_support/early_folders.h>

#include <cstdlib>
#include <filesystem>

#include <platform/foundation/plist.h>

#include <sqlite3.h>

// The kit makes its facade, and with it the request file, while it loads: the
// process has its folders before that. The bundle is an app of the maker
// (team Q3HXM5WN9B, entitled to the keychain group Q3HXM5WN9B.SHARED) with
// build version "42".
TEST_SUPPORT_EARLY_FOLDERS(TEST_SUPPORT_MAKER_APP_INFO_PLIST("com.tovelgames.kittests", "42"))

namespace test_support {

namespace {
// The process's own folders, made before the kit was loaded.
struct ProcessContainer {
  std::string container;
  ProcessContainer() {
    const char* app = std::getenv("PLATFORM_APP_CONTAINER");
    if (!app) throw std::runtime_error("the test process has no app container");
    container = app;
  }
};
// Built on the first call and then kept, so later changes to the variable have no effect. If the
// constructor throws, the next call tries again.
ProcessContainer& Container() {
  static ProcessContainer container;
  return container;
}
}  // namespace

const std::string& ProcessAppContainer() { return Container().container; }

std::string ProcessDeviceHome() { return std::getenv("PLATFORM_DEVICE_HOME"); }

void WriteBundle(const std::string& folder, const platform::Dictionary& info) {
  std::filesystem::create_directories(folder);
  if (!platform::WritePropertyListFile(folder + "/Info.plist", platform::Value(info),
                                       platform::PropertyListFormat::XML)) {
    throw std::runtime_error("cannot write " + folder + "/Info.plist");
  }
}

platform::Value MemoryStore::objectForKey(const std::string& key) {
  // Looks up with find because operator[] would insert an empty entry, and tests can inspect the
  // map directly.
  auto found = values.find(key);
  return found == values.end() ? platform::Value() : found->second;
}

void MemoryStore::setObject(const platform::Value& value, const std::string& forKey) {
  // Counts calls, not changes: storing a value, storing nothing under its key and then removing
  // that key gives 3 writes and an empty map.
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

// ---- the request store's file, read and written beside the store ----

std::vector<Row> Rows(const std::string& path) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  // Read-only mode keeps a mistyped path from creating an empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "select ID, CLASS_NAME, DATA from TovelDB order by ID", -1, &select, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(select) == SQLITE_ROW) {
      Row row;
      row.id = sqlite3_column_int64(select, 0);
      row.className = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 2));
      // A zero-length blob comes back as a null pointer, hence the fallback. The explicit length
      // preserves NUL bytes inside the data.
      row.data.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 2)));
      rows.push_back(row);
    }
  } else {
    ADD_FAILURE() << "no table in " << path << ": " << sqlite3_errmsg(db);
  }
  // Finalizing comes first, since sqlite3_close refuses a connection with a live statement.
  sqlite3_finalize(select);
  sqlite3_close(db);
  return rows;
}

std::vector<std::int64_t> RowIds(const std::string& path) {
  std::vector<std::int64_t> ids;
  for (const Row& row : Rows(path)) ids.push_back(row.id);
  return ids;
}

void ExecuteOnFile(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  // EXPECT rather than ASSERT lets the close below run after a failed statement.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

void InsertRow(const std::string& path, const std::string& data, const std::string& className) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "insert into TovelDB (DATA, CLASS_NAME) values (?, ?)", -1, &insert, nullptr),
            SQLITE_OK);
  // Parameters count from 1, unlike the result columns in Rows, which count from 0.
  sqlite3_bind_blob(insert, 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 2, className.data(), static_cast<int>(className.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

}  // namespace test_support
